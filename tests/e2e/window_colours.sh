# The graph moves on a white client in blue; Alt+b three times and Alt+Shift+g once
# make the client blue and the graph red at the next paint, and F3 leaves background 1
# and line colour 2 in the profile.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

vantro_start
sleep 1.5  # past the start-up paints: from here on only samples repaint
first=$(capture first)
sleep 1.5  # five samples at the default 300 ms: even an idle graph grows by five points
second=$(capture second)
white=$(count_colour "$first" FFFFFF)
blue=$(count_colour "$first" 0000FF)
[ "$white" -gt 40000 ] || fail "the client is not white ($white white pixels)"
[ "$blue" -gt 100 ] || fail "no blue graph and caption ($blue blue pixels)"
changed=$(compare -metric AE "$first" "$second" null: 2>&1 || true)
[ "${changed%% *}" -gt 0 ] 2>/dev/null || fail "the graph did not move between two captures ($changed)"

xdotool windowactivate --sync "$WID"
for key in alt+b alt+b alt+b alt+shift+g; do xdotool key "$key"; done
sleep 1  # the change shows at the next sample's paint
third=$(capture third)
blue=$(count_colour "$third" 0000FF)
red=$(count_colour "$third" FF0000)
[ "$blue" -gt 40000 ] || fail "the background did not become blue ($blue blue pixels)"
[ "$red" -gt 100 ] || fail "the graph did not become red ($red red pixels)"

xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_field background)" = 1 ] || fail "stored background $(profile_field background)"
[ "$(profile_field line_color)" = 2 ] || fail "stored line colour $(profile_field line_color)"
[ "$(profile_field smoothed)" = 0 ] || fail "smoothing changed"
[ "$(profile_field slide)" = 0 ] || fail "scroll mode changed"
echo "window_colours: ok"
