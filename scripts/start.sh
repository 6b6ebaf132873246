#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The NDI runtime finds the sources of other machines through the system's
# mDNS service (avahi-daemon, over the system D-Bus).
warn_without_mdns() {
    if ! dbus-send --system --print-reply --reply-timeout=2000 --dest=org.freedesktop.Avahi / \
        org.freedesktop.Avahi.Server.GetVersionString >/dev/null 2>&1; then
        echo "Aucun service mDNS (avahi-daemon) ne répond : les sources NDI du réseau ne seront pas trouvées ; démarrez avahi-daemon ou indiquez leurs adresses dans ~/.ndi/ndi-config.v1.json."
    fi
}
scripts/deps.sh
# The same build type as scripts/test.sh, so that one never rebuilds the other.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target korvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Pas d'écran : le programme tourne sans fenêtre (plate-forme offscreen) et publie ses sources NDI."
    export QT_QPA_PLATFORM=offscreen
fi
warn_without_mdns
exec build/multiviewer/korvane-duv
