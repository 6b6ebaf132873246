#!/usr/bin/env bash
# Builds korvane-shot and saves a screenshot of the main window under Xvfb.
# Every option goes to the tool, e.g.:
#   scripts/screenshot.sh --grid 3x2 --mires 2 --tile 0="Mire 1" --tile 1="Mire 2" --clock 1=4:0.35 -o grid.png
# (korvane-shot --help lists them). BUILD_DIR picks the build folder.
# With KORVANE_NDI_RUNTIME=ndi it runs on the real NDI runtime inside the
# test harness (tests/interop/ndi-netns.sh: root, loopback only), where
# --peer starts bare NDI peers beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
if [ "${KORVANE_NDI_RUNTIME:-}" = ndi ]; then
    cmake --build "$build" --target korvane_shot ndi_peer
    # The harness starts its own X server inside the namespace.
    tests/interop/ndi-netns.sh --xvfb env KORVANE_NDI_RUNTIME=ndi KORVANE_NDI_PEER="$PWD/$build/tests/interop/ndi-peer" \
        XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= "$build/tests/tools/korvane-shot" "$@"
    exit
fi
cmake --build "$build" --target korvane_shot
# An X server of its own, on a display it picks itself (tests/xvfb.sh).
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
    tests/xvfb.sh 1920x1200x24 "$build/tests/tools/korvane-shot" "$@"
