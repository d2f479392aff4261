# The display keys show at once, whatever the interval: at 2 min a sample is far
# away, yet Alt+G turns the blue graph red on screen within 200 ms and Alt+B the white
# client black-ish (index -1); F3 then stores both.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

count_colour() { convert "$1" -depth 8 txt:- | grep -ci "#$2" || true; }
capture() { import -window "$WID" "$E2E_TMP/$1.png"; echo "$E2E_TMP/$1.png"; }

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

xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_field line_color)" = 2 ] || fail "stored line colour $(profile_field line_color)"
[ "$(profile_field background)" = -1 ] || fail "stored background $(profile_field background)"
echo "window_keys: ok"
