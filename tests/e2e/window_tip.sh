# The frame is named "vantro" for the window manager and the task list, and a tip
# over the graph appears once the pointer rests there and stays up while samples
# keep arriving (the toolkit alone would take it down after 10 s), and goes when the
# pointer leaves.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

vantro_start
[ "$(xprop -id "$WID" WM_NAME)" = 'WM_NAME(STRING) = "vantro"' ] || fail "$(xprop -id "$WID" WM_NAME)"
[ "$(xprop -id "$WID" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "vantro"' ] ||
    fail "$(xprop -id "$WID" _NET_WM_NAME)"

xdotool windowactivate --sync "$WID"
read -r x y w h <<<"$(window_geometry)"
xdotool mousemove $((x + w / 2)) $((y + h / 2))
sleep 3.5  # the first sample comes after 3 s; the tip needs one
tip_wait || fail "no tip over the graph"
sleep 12
[ -n "$(tip_windows)" ] || fail "the tip went away while samples kept coming"
xdotool mousemove 0 0  # off the window: the samples that follow keep no tip up
gone=
for _ in $(seq 30); do [ -z "$(tip_windows)" ] && { gone=1; break; }; sleep 0.1; done
[ -n "$gone" ] || fail "the tip stayed after the pointer left"
sleep 2
[ -z "$(tip_windows)" ] || fail "a sample brought the tip back after the pointer left"

xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
echo "window_tip: ok"
