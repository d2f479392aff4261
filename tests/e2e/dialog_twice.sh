# Two Alt+i that reach the queue before the first dialog is up (the program stopped
# while they are typed) open one dialog, which has the keyboard: Esc closes it, and
# F3 then ends the program with status 0.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

dialogs() { xdotool search --onlyvisible --name "$DIALOG_TITLE" 2>/dev/null | wc -l; }

vantro_start
xdotool windowactivate --sync "$WID"
kill -STOP "$VANTRO_PID"
xdotool key alt+i
sleep 0.3
xdotool key alt+i
kill -CONT "$VANTRO_PID"
DLG=$(timeout 10 xdotool search --sync --onlyvisible --name "$DIALOG_TITLE" | head -n 1) || fail "no dialog after Alt+i"
sleep 1  # time for a second dialog to show, were one opened
[ "$(dialogs)" = 1 ] || fail "$(dialogs) dialogs open after two Alt+i"
for _ in $(seq 100); do [ "$(xdotool getwindowfocus)" = "$DLG" ] && break; sleep 0.05; done
[ "$(xdotool getwindowfocus)" = "$DLG" ] || fail "the keyboard is not in the dialog"

xdotool key Escape
for _ in $(seq 100); do [ "$(dialogs)" = 0 ] && break; sleep 0.05; done
[ "$(dialogs)" = 0 ] || fail "Esc did not close the dialog"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_field interval)" = 300 ] || fail "Esc changed the interval to $(profile_field interval)"
echo "dialog_twice: ok"
