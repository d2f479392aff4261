# Under a dark theme with an 18 pt font, set with Qt's theme tool: the default colours
# stay white and blue; the background index 0 and the neutral index 7 (Alt+b twice,
# Alt+g six times) take the theme's base and text; the interval dialog at that font
# still stores what was typed.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup
use_qt6ct 18 darker

vantro_start
sleep 1
defaults=$(capture defaults)
[ "$(count_colour "$defaults" FFFFFF)" -gt 40000 ] || fail "the default background is not white under a dark theme"

xdotool windowactivate --sync "$WID"
for key in alt+b alt+b alt+g alt+g alt+g alt+g alt+g alt+g; do xdotool key "$key"; done
sleep 1  # the change shows at the next sample's paint
themed=$(capture themed)
base=$(count_colour "$themed" "$THEME_BASE")
text=$(count_colour "$themed" "$THEME_TEXT")
[ "$base" -gt 40000 ] || fail "the background index 0 is not the theme's base ($base pixels)"
[ "$text" -gt 100 ] || fail "the neutral index 7 is not the theme's text ($text pixels)"

dialog_enter "2 min"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_field interval)" = 120000 ] || fail "stored interval $(profile_field interval)"
[ "$(profile_field background) $(profile_field line_color)" = "0 7" ] || fail "stored colours"
echo "window_theme: ok"
