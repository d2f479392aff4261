# Shared by the end-to-end scripts that read vantro over AT-SPI: the script runs again
# on a private session bus, whose buses keep their sockets in a runtime folder of their
# own (the accessibility bus's would otherwise lie in ~/.cache/at-spi, shared with every
# other session of the user, whose end removes it); then lib.sh, a window manager, the
# accessibility bus up, and Qt's bridge on. Exits 77 (skipped) where that bus cannot start.
# Usage, first line of the script: source "$(dirname "$0")/assistive.sh" "$@"
if [ -z "${VANTRO_E2E_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: no dbus-run-session"; exit 77; }
    bus_runtime=$(mktemp -d)
    status=0
    XDG_RUNTIME_DIR=$bus_runtime VANTRO_E2E_SESSION_BUS=1 dbus-run-session -- bash "$0" "$@" || status=$?
    rm -rf "$bus_runtime"
    exit "$status"
fi
source "$(dirname "$0")/lib.sh" "$1"
READ=$(dirname "$0")/../../tools/atspi-read
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: no pyatspi for /usr/bin/python3"; exit 77; }
e2e_setup
# The first client starts the accessibility bus; where it cannot start, this fails.
if ! probe=$(timeout 30 /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount' 2>&1); then
    echo "SKIP: the accessibility bus did not start: $probe"
    exit 77
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The chart's description, the tip's text, waited for up to 10 s.
tip() { "$READ" text "$VANTRO_PID" 10; }
# Whether the tip matches $1. Read whole first: under pipefail, `tip | grep -q` fails
# where grep's early exit breaks the reader's pipe, though the tip matched.
tip_has() {
    local text
    text=$(tip) || true
    grep -q -- "$1" <<<"$text"
}
# Waits up to $2 seconds for the tip to match (or, with "!", not to match) $1.
tip_until() {
    local pattern=$1 limit=$2 negate=${3:-}
    for _ in $(seq $((limit * 4))); do
        if [ -z "$negate" ]; then tip_has "$pattern" && return 0
        else tip_has "$pattern" || return 0; fi
        sleep 0.25
    done
    return 1
}
# Watches the window's value changes for 4 s, at an interval of 5 ms stored before:
# fails unless a reader is told some, at most four a second (a 250 ms pace); prints
# how many.
changes_at_pace() {
    "$READ" watch "$VANTRO_PID" >"$E2E_TMP/watched" &
    local watch=$! told
    for _ in $(seq 100); do grep -q ready "$E2E_TMP/watched" && break; sleep 0.1; done
    sleep 4
    kill "$watch" 2>/dev/null || true
    wait "$watch" 2>/dev/null || true
    told=$(grep -vc ready "$E2E_TMP/watched" || true)
    [ "$told" -ge 2 ] || fail "$told changes told in 4 s at 5 ms"
    [ "$told" -le 18 ] || fail "$told changes told in 4 s at 5 ms: more than four a second"
    echo "$told"
}
