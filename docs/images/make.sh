#!/usr/bin/env bash
# Takes again the screenshots of the manual (docs/Notice.md) into this
# folder, with the screenshot tool under Xvfb (scripts/screenshot.sh), on the
# program's own test-pattern sources. Run it when a screen changes, look at
# the pictures, and commit them: the build makes the PDF from them.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=docs/images
shot() {
    local name=$1
    shift
    scripts/screenshot.sh -o "$here/$name.png" "$@" >/dev/null
    echo "$here/$name.png"
}
tiles=(--tile 0="Mire 1" --tile 1="Mire 2" --tile 2="Caméra plateau" --tile 3="Horloge"
       --tile 4="Mire 1" --tile 5="Mire 2")
sources=(--mires 3 --mire-name 2="Caméra plateau" --pattern 1=1)

shot fenetre-principale --grid 3x2 "${sources[@]}" "${tiles[@]}" --project "Plénière 2027" \
    --alias 4="Retour régie" --alias 5="Salle B" --clock 3=2:0.5
shot menu-fenetre --grid 2x2 "${sources[@]}" --tile 0="Mire 1" --tile 1="Mire 2" --menu 0
shot sorties-ndi --grid 2x2 "${sources[@]}" --tile 0="Mire 1" --tile 1="Mire 2" --tile 2="Caméra plateau" \
    --forward 1 --start-mosaic --outputs
shot mires --mires 2 --mire-name 1="Caméra plateau" --window mire
shot grille-ndi --mode router "${sources[@]}" --router-outputs 3 --route 1="Mire 1" --route 2="Caméra plateau" \
    --scene Plénière --view-input "Mire 2"
shot controle --mode router "${sources[@]}" --router-outputs 3 --open-dialog controlPopup
shot reglages --window settings --tab 1 --project "Plénière 2027"

# The line the program says, and shows, without an NDI runtime: taken from
# the program itself, started for a moment where none can be found.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
line="$(XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home" NDI_RUNTIME_DIR_V5=/nonexistent QT_QPA_PLATFORM=offscreen \
    timeout 5 build/multiviewer/korvane-duv 2>&1 | grep -m1 '^NDI :' || true)"
shot runtime-manquant --grid 2x2 --notice "$line"
