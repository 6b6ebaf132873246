#!/usr/bin/env bash
# Builds korvane-shot and saves a screenshot of the main window under Xvfb.
# Every option goes to the tool, e.g.:
#   scripts/screenshot.sh --grid 3x2 --mires 2 --tile 0="Mire 1" --tile 1="Mire 2" --clock 1=4:0.35 -o grid.png
# (korvane-shot --help lists them). BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target korvane_shot
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
# An X server of its own, on a display it picks itself (tests/xvfb.sh).
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
    tests/xvfb.sh 1920x1200x24 "$build/tests/tools/korvane-shot" "$@"
