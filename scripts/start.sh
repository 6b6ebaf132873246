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
# Runs a command without a word, unless it fails: then all it said.
quietly() {
    local log
    log="$(mktemp)"
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
}
scripts/deps.sh
# The same build type as scripts/test.sh, so that one never rebuilds the other.
# Configured once; the build configures again by itself when a CMakeLists
# changes.
[ -f build/build.ninja ] || quietly cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Builds what changed, and says nothing when nothing did.
if ! ninja -C build -n korvane 2>/dev/null | grep -q "no work to do"; then
    cmake --build build --target korvane
fi
# Qt wants a private runtime folder and warns twice without one (as root,
# where none is set): the one it would fall back to, made private.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/runtime-$(id -un)"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Pas d'écran : le programme tourne sans fenêtre (plate-forme offscreen) ; il n'émet et n'écoute que ce que ses réglages activent (README, « Sans écran »)."
    export QT_QPA_PLATFORM=offscreen
fi
warn_without_mdns
exec build/multiviewer/korvane-duv
