# The display keys show at once, whatever the interval: at 2 min a sample is far
# away, yet Alt+G turns the blue graph red on screen within 200 ms and Alt+B the white
# client black (index -1). A right-click on the graph opens the same commands as a
# context menu, whose Graph Color makes the graph pink; Ctrl+Q then ends the program
# like F3, with status 0 and every change stored.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

"$PROFILE_SET" interval=120000 || fail "cannot store the interval"
vantro_start
xdotool windowactivate --sync "$WID"
sleep 0.5
STEP="before"
before=$(capture before)
[ "$(count_colour "$before" 0000FF)" -gt 100 ] || fail "no blue graph and caption"
[ "$(count_colour "$before" FF0000)" -eq 0 ] || fail "red before Alt+G"

STEP="Alt+G"
xdotool key alt+g
sleep 0.2
after=$(capture after-g)
red=$(count_colour "$after" FF0000)
[ "$red" -gt 100 ] || fail "the graph is not red 200 ms after Alt+G ($red red pixels)"
[ "$(count_colour "$after" 0000FF)" -eq 0 ] || fail "blue left after Alt+G"

STEP="Alt+B"
xdotool key alt+b
sleep 0.2
after=$(capture after-b)
black=$(count_colour "$after" 000000)
[ "$black" -gt 40000 ] || fail "the client is not black 200 ms after Alt+B ($black black pixels)"

STEP="right-click"
# The program's mapped windows that the window manager leaves alone (a popup menu,
# or a tip), other than the tip.
popup_menus() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$VANTRO_PID" 2>/dev/null); do
        [ "$w" = "$WID" ] && continue
        xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_TOOLTIP' || echo "$w"
    done
    return 0
}
read -r x y w h <<<"$(window_geometry)"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
menu=
for _ in $(seq 50); do menu=$(popup_menus | head -n 1); [ -n "$menu" ] && break; sleep 0.1; done
[ -n "$menu" ] || fail "no context menu after a right-click on the graph"
read -r _ _ mw mh <<<"$(WID=$menu window_geometry)"
[ "$mh" -gt 100 ] || fail "the context menu is ${mw}x$mh: not the seven commands"
xdotool key g  # the Graph Color item's mnemonic
sleep 0.2
after=$(capture after-menu)
pink=$(count_colour "$after" FF00FF)
[ "$pink" -gt 100 ] || fail "Graph Color in the context menu did not make the graph pink ($pink pink pixels)"
[ -z "$(popup_menus)" ] || fail "the context menu stayed open"

STEP="Ctrl+Q"
xdotool key ctrl+q
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "Ctrl+Q ended with status $STATUS"
[ "$(profile_field line_color)" = 3 ] || fail "stored line colour $(profile_field line_color)"
[ "$(profile_field background)" = -1 ] || fail "stored background $(profile_field background)"
echo "window_keys: ok"
