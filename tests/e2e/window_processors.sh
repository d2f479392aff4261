# The per-processor view through the real program: Alt+P turns the client into cells
# (many more graph-coloured pixels: a frame per processor) with the Processors item
# checked, F3 keeps the choice in its own profile entry beside the 34-byte one, a
# restart opens in it, and Alt+P (Shift too) returns to the total. Read over AT-SPI
# for the check mark; skipped (status 77) when the accessibility bus cannot start.
if [ -z "${VANTRO_E2E_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: no dbus-run-session"; exit 77; }
    # The session's buses in a runtime folder of their own, as window_assistive.sh does.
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
if ! probe=$(timeout 30 /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount' 2>&1); then
    echo "SKIP: the accessibility bus did not start: $probe"
    exit 77
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

blue() { import -window "$WID" "$E2E_TMP/shot.png"; convert "$E2E_TMP/shot.png" -depth 8 txt:- | grep -ci '#0000FF' || true; }
marks() { "$READ" tree "$VANTRO_PID" | sed -n "s/^ *menu item '\([^']*\)' checked\$/\1/p" | paste -sd, -; }
wait_marks() { for _ in $(seq 50); do [ "$(marks)" = "$1" ] && return 0; sleep 0.1; done; return 1; }

"$PROFILE_SET" interval=300 || fail "cannot store the settings"
vantro_start
xdotool windowactivate --sync "$WID"
sleep 3.5  # the first sample: every processor has its cell
STEP="total view"
"$READ" chart "$VANTRO_PID" 20 >/dev/null || fail "the chart never appeared"
[ -z "$(marks)" ] || fail "marks at the start: '$(marks)'"
total_blue=$(blue)

STEP="Alt+P"
xdotool key alt+p
wait_marks Processors || fail "Processors is not checked: '$(marks)'"
sleep 0.5
cells_blue=$(blue)
[ "$cells_blue" -gt $((total_blue + 500)) ] || fail "no cells drawn ($total_blue blue pixels before, $cells_blue after)"

STEP="F3"
xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_field view)" = 1 ] || fail "the view's entry: '$(profile_field view)'"
[ "$(profile_size)" = 34 ] || fail "the settings entry is $(profile_size) bytes"

STEP="restart"
vantro_start
xdotool windowactivate --sync "$WID"
"$READ" chart "$VANTRO_PID" 20 >/dev/null || fail "the chart never appeared"
wait_marks Processors || fail "the stored view is not checked: '$(marks)'"
xdotool key alt+shift+p
wait_marks "" || fail "Alt+Shift+P left the mark: '$(marks)'"
xdotool key F3
vantro_wait_exit
[ "$(profile_field view)" = 0 ] || fail "the view's entry after returning: '$(profile_field view)'"
echo "window_processors: ok"
