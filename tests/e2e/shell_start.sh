# First start at the default placement, the defaults stored before the window shows,
# F3 and the window manager's close end with status 0, and the placement of the last
# run comes back exactly, run after run; closed while maximised, the next run opens
# maximised and its normal size is the one before.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

geometry_of() { window_geometry; }

# First start: lower-left corner at (100, 100) from the screen's bottom-left, 220 x 400.
vantro_start
[ "$(profile_size)" = 34 ] || fail "the defaults were not stored at start"
[ "$(profile_field interval)" = 300 ] || fail "default interval"
[ "$(geometry_of)" = "100 $((1024 - 100 - 400)) 220 400" ] || fail "first placement: $(geometry_of)"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_size)" = 34 ] || fail "no entry after F3"

# The toolkit's options reach it and change nothing stored; move and resize, then
# close through the window manager.
vantro_start -style Fusion -name vantro-test
xprop -id "$WID" WM_CLASS | grep -q '"vantro-test"' || fail "-name did not reach the toolkit: $(xprop -id "$WID" WM_CLASS)"
xdotool windowmove --sync "$WID" 333 211 windowsize --sync "$WID" 301 377
sleep 0.5
before=$(geometry_of)
xdotool windowactivate --sync "$WID" key alt+F4
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "the window manager's close ended with status $STATUS"
[ "$(profile_field cx) $(profile_field cy)" = "301 377" ] || fail "stored size $(profile_field cx) $(profile_field cy)"

# The next starts open exactly where the last one closed: no drift by the decorations.
for run in 1 2 3; do
    vantro_start
    [ "$(geometry_of)" = "$before" ] || fail "run $run opened at $(geometry_of), closed at $before"
    stamp=$(stat -c %i "$PROFILE")  # a rewrite renames a new file into place
    xdotool windowactivate --sync "$WID" key F3
    vantro_wait_exit
    [ "$STATUS" = 0 ] || fail "status $STATUS"
    [ "$(stat -c %i "$PROFILE")" = "$stamp" ] || fail "run $run changed nothing but rewrote the profile"
done

# openbox maximises and restores on a double click on the title bar.
toggle_maximised() {
    local top
    top=$(xprop -id "$WID" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d , | awk '{print $3}')
    read -r x y w h < <(window_geometry)
    xdotool mousemove $((x + w / 2)) $((y - top / 2)) click --repeat 2 --delay 100 1
    sleep 0.5
}
maximised() { xprop -id "$WID" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
STEP="closed maximised"
vantro_start
toggle_maximised
maximised || fail "the window did not maximise"
[ "$(geometry_of)" != "$before" ] || fail "maximised, the window kept its size"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
stored=$(stored_geometry)
[ "$stored" = "$before" ] || fail "stored $stored, not the normal placement $before"
STEP="opened maximised"
vantro_start
maximised || fail "the window did not open maximised"
toggle_maximised
maximised && fail "the window did not restore"
[ "$(geometry_of)" = "$before" ] || fail "restored to $(geometry_of), not $before"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
maximised_flag=$(( $(profile_field fs) & 0x0800 ))
[ "$maximised_flag" = 0 ] || fail "closed restored, the maximised state is still stored: fs=$(profile_field fs)"
echo "shell_start: ok"
