# The interval dialog as a user drives it: Alt+i opens it over the monitor with the
# interval in force, Enter stores what was typed, a refused number keeps it open, Esc
# changes nothing, the interval set is in the profile after F3, and a new interval
# applies at once.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

# First run: the dialog sits a little right of and above the frame's lower-left
# corner (11 and 5 dialog units); the field shows "300"; appending a 0 and Enter
# makes it 3000 ms.
vantro_start
dialog_open alt+i
read -r fx fy fw fh <<<"$(window_geometry)"
read -r dx dy dw dh <<<"$(WID=$DLG window_geometry)"
right=$((dx - fx)) up=$(((fy + fh) - (dy + dh)))
[ "$right" -gt 0 ] && [ "$right" -lt 60 ] && [ "$up" -gt 0 ] && [ "$up" -lt 30 ] ||
    fail "dialog at $dx,$dy ${dw}x$dh, frame at $fx,$fy ${fw}x$fh"
xdotool key End
xdotool type 0
xdotool key Return
dialog_gone "Enter"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_field interval)" = 3000 ] || fail "the field did not show 300: stored $(profile_field interval)"

# Second run: a number beyond 32 bits is refused and the dialog stays; Esc closes it
# with nothing changed, so Alt+I then shows "3 sec", which edited to "3 min" stores
# 180000 ms.
vantro_start
dialog_open alt+i
xdotool key ctrl+a
xdotool type 99999999999
xdotool key Return
sleep 0.5
dialog_visible || fail "a refused number closed the dialog"
xdotool key ctrl+a
xdotool type 2
xdotool key Escape
dialog_gone "Esc"
dialog_open alt+I
xdotool key End BackSpace BackSpace BackSpace
xdotool type min
xdotool key Return
dialog_gone "Enter on \"3 min\""
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$(profile_field interval)" = 180000 ] || fail "after the refusal and Esc: stored $(profile_field interval)"

# Third run: "2 min".
vantro_start
dialog_enter "2 min"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_field interval)" = 120000 ] || fail "stored interval $(profile_field interval), not 120000"

# Fourth run: a new interval applies at once. With 2 min set the graph stands still;
# then 300 makes it move again within a second, not after the 2 minutes in progress.
picture() { import -window "$WID" -depth 8 rgb:- | md5sum; }
moves_within() {  # moves_within SECONDS: the picture changes within that time
    local before now deadline
    before=$(picture)
    deadline=$(($(date +%s%N) + $1 * 1000000000))
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        now=$(picture)
        [ "$now" != "$before" ] && return 0
        sleep 0.05
    done
    return 1
}
"$PROFILE_SET" interval=300
vantro_start
xdotool mousemove 0 0  # no tip over the graph
STEP="samples at 300 ms"
moves_within 8 || fail "the graph never moved"
STEP="2 min"
dialog_enter "2 min"
sleep 0.5  # the repaint with the new caption, and a sample already on its way
moves_within 1.5 && fail "the graph still moved at 300 ms after 2 min was set"
STEP="then 300"
dialog_enter 300
sleep 0.2  # the repaint with the new caption
moves_within 1 || fail "no sample within a second of setting 300 after 2 min"
STEP=
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$(profile_field interval)" = 300 ] || fail "stored interval $(profile_field interval), not 300"
echo "dialog_interval: ok"
