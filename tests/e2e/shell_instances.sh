# Two instances share one profile: Alt+b in the first, Alt+g in the second, and
# whichever quits last, both changes are stored. A move in one is kept when the other,
# never moved, quits after it, whether minimised or not.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

for last in second first; do
    rm -rf "$XDG_CONFIG_HOME/vantro"
    vantro_start
    first_pid=$VANTRO_PID first_wid=$WID
    vantro_start
    second_pid=$VANTRO_PID second_wid=$WID
    [ "$first_wid" != "$second_wid" ] || fail "one window for two instances"
    xdotool windowactivate --sync "$first_wid" key alt+b
    xdotool windowactivate --sync "$second_wid" key alt+g
    sleep 0.5  # both commands reach their window procedures
    if [ "$last" = second ]; then order="$first_pid:$first_wid $second_pid:$second_wid"
    else order="$second_pid:$second_wid $first_pid:$first_wid"; fi
    for pair in $order; do
        VANTRO_PID=${pair%%:*} WID=${pair##*:}
        xdotool windowactivate --sync "$WID" key F3
        vantro_wait_exit
        [ "$STATUS" = 0 ] || fail "status $STATUS"
    done
    [ "$(profile_field background)" = -1 ] || fail "the $last quit last: background $(profile_field background), not -1 (Alt+b)"
    [ "$(profile_field line_color)" = 2 ] || fail "the $last quit last: line colour $(profile_field line_color), not 2 (Alt+g)"
done

# Both from the defaults' first start (no window handle stored) and from a profile one
# window left (its handle stored, its flags as they were).
for profile in none left; do
    for how in close minimised; do
        STEP="$profile profile, the unmoved one $how"
        rm -rf "$XDG_CONFIG_HOME/vantro"
        if [ "$profile" = left ]; then
            vantro_start
            xdotool windowactivate --sync "$WID" key F3
            vantro_wait_exit
        fi
        vantro_start
        moved_pid=$VANTRO_PID moved_wid=$WID
        vantro_start
        still_pid=$VANTRO_PID still_wid=$WID
        xdotool windowmove --sync "$moved_wid" 700 300
        sleep 0.5
        read -r x y w h < <(WID=$moved_wid window_geometry)
        xdotool windowactivate --sync "$moved_wid" key F3
        VANTRO_PID=$moved_pid
        vantro_wait_exit
        [ "$(profile_field x)" = "$x" ] || fail "the move to x=$x was not stored: x=$(profile_field x)"
        if [ "$how" = minimised ]; then
            xdotool windowminimize --sync "$still_wid"
            sleep 0.3
            kill -TERM "$still_pid"
        else
            xdotool windowactivate --sync "$still_wid" key F3
        fi
        VANTRO_PID=$still_pid
        vantro_wait_exit
        [ "$STATUS" = 0 ] || fail "status $STATUS"
        stored=$(stored_geometry)
        [ "$stored" = "$x $y $w $h" ] || fail "the other window's move was lost: stored $stored, moved to $x $y $w $h"
    done
done
echo "shell_instances: ok"
