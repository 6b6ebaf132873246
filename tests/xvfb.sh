#!/usr/bin/env bash
# xvfb.sh <WxHxD> CMD...: runs CMD on an X server of its own. The server
# picks a free display number itself and reports it (-displayfd), so tests
# started side by side never race for one number as `xvfb-run -a` does.
set -uo pipefail
screen="$1"
shift
dir="$(mktemp -d)"
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
# Blocks until the server has written its number, or has died (end of file).
display=""
read -r display <"$dir/display"
if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi
DISPLAY=":$display" "$@"
