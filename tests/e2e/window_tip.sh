# The frame is named "vantro" for the window manager and the task list, and a tip
# over the graph appears once the pointer rests there and stays up while samples
# keep arriving: the toolkit alone would take it down after 10 s.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

vantro_start
[ "$(xprop -id "$WID" WM_NAME)" = 'WM_NAME(STRING) = "vantro"' ] || fail "$(xprop -id "$WID" WM_NAME)"
[ "$(xprop -id "$WID" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "vantro"' ] ||
    fail "$(xprop -id "$WID" _NET_WM_NAME)"

# Mapped tooltip windows of the program.
tips() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$VANTRO_PID" 2>/dev/null); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '= _NET_WM_WINDOW_TYPE_TOOLTIP' && echo "$w"
    done
    return 0
}

xdotool windowactivate --sync "$WID"
read -r x y w h <<<"$(window_geometry)"
xdotool mousemove $((x + w / 2)) $((y + h / 2))
sleep 3.5  # the first sample comes after 3 s; the tip needs one
xdotool mousemove_relative 1 1  # the toolkit asks for a tip when the pointer has moved and rests
tip=
for _ in $(seq 100); do tip=$(tips | head -n 1); [ -n "$tip" ] && break; sleep 0.1; done
[ -n "$tip" ] || fail "no tip over the graph"
sleep 12
[ -n "$(tips)" ] || fail "the tip went away while samples kept coming"

xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
echo "window_tip: ok"
