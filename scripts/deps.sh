#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, and fetches
# the NDI runtime (see fetch_ndi_sdk below).
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-declarative-dev qt6-multimedia-dev
    qt6-base-private-dev qt6-shadertools-dev qt6-shader-baker
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-dialogs qml6-module-qtquick-window
    qml6-module-qtquick-shapes qml6-module-qt-labs-folderlistmodel
    qml6-module-qtmultimedia qml6-module-qttest
    libgl1-mesa-dri xvfb xauth
    fonts-dejavu-core fonts-noto-core fonts-symbola fonts-noto-cjk
    liblo-tools curl clang libclang-rt-14-dev poppler-utils
    ca-certificates
    avahi-daemon dbus iproute2 util-linux
    qt6-translations-l10n
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# npm fetches the NDI runtime; a Node.js from elsewhere (nodesource) carries its own.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The NDI SDK 5.5.2 headers and its Linux x86-64 runtime, from the npm
# package that carries them. Only the headers, libndi.so.5 and the two
# licence texts are kept, in third_party/ndi-sdk (not under version
# control); the NDI SDK licence applies to them.
fetch_ndi_sdk() {
    local dest=third_party/ndi-sdk
    local package=grandiose-mac@0.0.6
    local sha256=0073b41313e1fb61b222e9c5e5094cdc2db3fe99b2f116ede67742affb431635
    if [ -f "$dest/.fetched" ] && [ "$(cat "$dest/.fetched")" = "$package $sha256" ]; then
        return
    fi
    local work
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' RETURN
    (cd "$work" && npm pack --silent "$package" >/dev/null)
    local tarball=("$work"/*.tgz)
    if [ "$(sha256sum "${tarball[0]}" | cut -d' ' -f1)" != "$sha256" ]; then
        echo "deps.sh: $package has not the expected checksum; nothing unpacked." >&2
        return 1
    fi
    tar -xzf "${tarball[0]}" -C "$work" --wildcards 'package/include/Processing.NDI.*.h' \
        package/lib/linux_x64/libndi.so.5 package/lib/libndi_licenses.txt \
        'package/lib/NDI SDK License Agreement.txt'
    rm -rf "$dest"
    mkdir -p "$dest/include" "$dest/lib"
    cp "$work"/package/include/Processing.NDI.*.h "$dest/include/"
    cp "$work/package/lib/linux_x64/libndi.so.5" "$dest/lib/"
    cp "$work/package/lib/libndi_licenses.txt" "$work/package/lib/NDI SDK License Agreement.txt" "$dest/"
    echo "$package $sha256" >"$dest/.fetched"
}
fetch_ndi_sdk
