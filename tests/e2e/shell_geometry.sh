# -geometry under the window manager: the frame maps at that size and place, for that
# run only; the stored placement stays unless the user moves or resizes the window.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup
read -r SCREEN_W SCREEN_H <<<"$(screen_size)"

# Stored: 220 x 400 with its lower-left corner at (100, 100); X's top-down y of its top edge.
"$PROFILE_SET" x=100 y=100 cx=220 cy=400
STORED_TOP=$((SCREEN_H - 100 - 400))
stored() { echo "$(profile_field x) $(profile_field y) $(profile_field cx) $(profile_field cy)"; }
before=$(stored)

# Each row: the geometry | where the window must map: "X Y WIDTH HEIGHT", X's top-down
# coordinates, or "fitted": moved or sized to keep its decorations on the screen and
# 64 x 64 at least, which is no change of the user's either
rows=(
    "300x200+40+60|40 60 300 200"
    "250x150-30-40|$((SCREEN_W - 30 - 250)) $((SCREEN_H - 40 - 150)) 250 150"
    "=260x180|100 $STORED_TOP 260 180"
    "+333+211|333 211 220 400"
    "+0+0|fitted"
    "-0-0|fitted"
    "10x10|fitted"
    "5000x5000|fitted"
    "20000x20000-9000+9000|fitted"
)
for row in "${rows[@]}"; do
    IFS='|' read -r geometry expected <<<"$row"
    STEP="-geometry $geometry"
    vantro_start -geometry "$geometry"
    [ "$expected" = fitted ] || [ "$(window_geometry)" = "$expected" ] || fail "mapped at $(window_geometry), not $expected"
    xdotool windowactivate --sync "$WID" key F3
    vantro_wait_exit
    [ "$STATUS" = 0 ] || fail "status $STATUS"
    [ "$(stored)" = "$before" ] || fail "this run's placement was stored: $(stored), was $before"
done

# Moved by the user: that placement is kept, as after any run.
STEP="-geometry, then moved"
vantro_start -geometry 300x200+40+60
xdotool windowmove --sync "$WID" 400 300
sleep 0.5
seen=$(window_geometry)
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
read -r x y w h <<<"$seen"
[ "$(stored)" = "$x $((SCREEN_H - y - h)) $w $h" ] || fail "saw $seen, stored $(stored)"
echo "shell_geometry: ok"
