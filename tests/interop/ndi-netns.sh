#!/usr/bin/env bash
# Runs one command where the real NDI runtime may run in tests: a private
# network namespace holding only the loopback interface (multicast on), a
# private D-Bus system bus and an avahi-daemon limited to lo, so sources are
# found across processes and no packet leaves the machine.
#
#   ndi-netns.sh [--xvfb] COMMAND [ARGS...]
#
# --xvfb also starts an X server inside (its socket belongs to the
# namespace) and sets DISPLAY. Needs root, or a kernel that lets users create
# user namespaces (unshare -r). Refuses to run the command anywhere else;
# exits 77 (skipped) when no namespace can be made without root.
set -u
if [ "${KORVANE_NETNS_INSIDE:-}" != 1 ]; then
    self="$(readlink -f "$0")"
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --net --mount env KORVANE_NETNS_INSIDE=1 "$self" "$@"
    fi
    if unshare --user --map-root-user --net --mount true 2>/dev/null; then
        exec unshare --user --map-root-user --net --mount env KORVANE_NETNS_INSIDE=1 KORVANE_NETNS_USERNS=1 \
            "$self" "$@"
    fi
    echo "ndi-netns: no private network namespace (needs root or user namespaces): not run" >&2
    exit 77
fi

# Without real root a daemon may refuse the user namespace (avahi-daemon
# chowns its folder to a user the namespace does not map): skipped, said.
unable=1
[ "${KORVANE_NETNS_USERNS:-}" = 1 ] && unable=77
xvfb=0
if [ "${1:-}" = --xvfb ]; then
    xvfb=1
    shift
fi
if ip -o link show | grep -qv ': lo:'; then
    echo "ndi-netns: interfaces other than lo are visible: refusing" >&2
    exit 1
fi
ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || exit $unable

run="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$run"
}
trap cleanup EXIT
# The runtime keeps files named after each process in TMPDIR (NTK_RECV_...)
# that the processes of one machine share: a folder of our own, so
# harnesses side by side, and files left by earlier runs, never meet.
mkdir -m 700 "$run/tmp" && export TMPDIR="$run/tmp" || exit $unable
# Our own /run/avahi-daemon (pid file, socket), so harnesses run side by side.
mount --make-rprivate / && mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon || exit $unable
# Our own /dev/shm too: the runtime shares frames between the processes of
# one machine through it, under names made from the sources' names, which
# harnesses running side by side (the same names in each) would share.
mount -t tmpfs tmpfs /dev/shm || exit $unable

cat >"$run/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$run/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/><allow user="*"/></policy></busconfig>
CONF
printf '[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n' >"$run/avahi.conf"

dbus-daemon --config-file="$run/bus.conf" --nofork --print-address=3 3>"$run/bus.address" 2>"$run/dbus.log" &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/bus"
# Each daemon says when it is ready; wait for that, at most 10 s.
timeout 10 bash -c 'until [ -s "$0" ]; do sleep 0.02; done' "$run/bus.address" || { echo "ndi-netns: no D-Bus" >&2; exit $unable; }
# avahi's log goes through a pipe held open here, read until it says it
# is ready, then drained so it never blocks.
mkfifo "$run/avahi.log"
exec 4<>"$run/avahi.log"
avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "$run/avahi.conf" >"$run/avahi.log" 2>&1 &
pids+=($!)
if ! timeout 10 grep -q -m1 "Server startup complete" <&4; then
    echo "ndi-netns: avahi-daemon did not start" >&2
    exit $unable
fi
cat <&4 >/dev/null &
pids+=($!)

if [ "$xvfb" = 1 ]; then
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
    pids+=($!)
    timeout 10 bash -c 'until [ -s "$0" ]; do sleep 0.02; done' "$run/display" || { echo "ndi-netns: no Xvfb" >&2; exit $unable; }
    export DISPLAY=":$(head -n1 "$run/display")"
fi

"$@"
