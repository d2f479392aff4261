# Two instances share one profile: Alt+b in the first, Alt+g in the second, and
# whichever quits last, both changes are stored.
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
echo "shell_instances: ok"
