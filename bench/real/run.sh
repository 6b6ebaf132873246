#!/usr/bin/env bash
# Runs bench_real on the real NDI runtime inside the test harness (root, or
# user namespaces), with an X server inside. BUILD_DIR picks the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD_DIR:-build}"
cmake --build "$build" --target bench_real ndi_peer
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
exec tests/interop/ndi-netns.sh --xvfb env KORVANE_NDI_RUNTIME=ndi KORVANE_NDI_PEER="$PWD/$build/tests/interop/ndi-peer" \
    QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= XDG_RUNTIME_DIR="$runtime" "$build/bench/real/bench_real" "$@"
