#!/usr/bin/env bash
# Runs bench_real on the real NDI runtime inside the test harness (root, or
# user namespaces), with an X server inside. BUILD_DIR picks the build: a
# path of its own, or one relative to the repository. Arguments go to
# bench_real (the parts to run). Exits as bench_real does: non-zero when a
# figure could not be measured.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD_DIR:-build}"
case "$build" in
/*) ;;
*) build="$PWD/$build" ;;
esac
cmake --build "$build" --target bench_real ndi_peer
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
tests/interop/ndi-netns.sh --xvfb env KORVANE_NDI_RUNTIME=ndi KORVANE_NDI_PEER="$build/tests/interop/ndi-peer" \
    QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= XDG_RUNTIME_DIR="$runtime" "$build/bench/real/bench_real" "$@"
