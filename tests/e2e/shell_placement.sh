# Whatever placement the profile holds, the window opens with its title bar and
# decorations on the screen and at least 64 x 64; one that fits opens exactly there;
# and the placement stored at exit is the one the user saw. Run on the screen of
# E2E_SCREEN (640x480 and 1280x1024).
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

MIN=64
read -r SCREEN_W SCREEN_H <<<"$(screen_size)"

# The decorations openbox drew: "LEFT RIGHT TOP BOTTOM".
frame_extents() {
    local e
    for _ in $(seq 40); do
        e=$(xprop -id "$WID" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)
        [ -n "$e" ] && { echo "$e"; return; }
        sleep 0.05
    done
    echo "0 0 0 0"
}

# Each row: what, the fields stored ("none": no profile, "empty": an entry of 0 bytes),
# and "exact" when the window must open exactly there.
rows=(
    "default|none|"
    "off to the right|x=5000 y=100 cx=220 cy=400|"
    "above the top|x=100 y=2000 cx=220 cy=400|"
    "larger than the screen|x=0 y=0 cx=32767 cy=32767|"
    "size 0|x=100 y=100 cx=0 cy=0|"
    "size -5|x=100 y=100 cx=-5 cy=-5|"
    "an entry of 0 bytes|empty|"
    "inside|x=37 y=50 cx=300 cy=250|exact"
)
for row in "${rows[@]}"; do
    IFS='|' read -r what fields exact <<<"$row"
    rm -rf "$XDG_CONFIG_HOME/vantro"
    case $fields in
    none) ;;
    empty) "$PROFILE_SET" size=0 ;;
    *) "$PROFILE_SET" $fields ;;
    esac
    vantro_start
    read -r x y w h < <(window_geometry)
    read -r left right top bottom < <(frame_extents)
    seen="$x $y $w $h"
    [ "$w" -ge $MIN ] && [ "$h" -ge $MIN ] || fail "$what: $w x $h is below $MIN x $MIN"
    [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le "$SCREEN_W" ] &&
        [ $((y + h + bottom)) -le "$SCREEN_H" ] ||
        fail "$what: the frame $seen with decorations $left $right $top $bottom is off the ${SCREEN_W}x$SCREEN_H screen"
    if [ "$exact" = exact ]; then
        set -- $fields
        expected="${1#x=} $((SCREEN_H - ${2#y=} - ${4#cy=})) ${3#cx=} ${4#cy=}"
        [ "$seen" = "$expected" ] || fail "$what: opened at $seen, stored $expected"
    fi
    xdotool windowactivate --sync "$WID" key F3
    vantro_wait_exit
    [ "$STATUS" = 0 ] || fail "$what: status $STATUS"
    stored=$(stored_geometry)
    [ "$stored" = "$seen" ] || fail "$what: saw $seen, stored $stored"
done
echo "shell_placement ($SCREEN_W x $SCREEN_H): ok"
