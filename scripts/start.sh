#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# The same build type as scripts/test.sh, so that one never rebuilds the other.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target korvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Pas d'écran : le programme tourne sans fenêtre (plate-forme offscreen) et publie ses sources NDI."
    export QT_QPA_PLATFORM=offscreen
fi
exec build/multiviewer/korvane-duv
