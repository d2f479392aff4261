# The real program as a Wayland client of weston, which runs in a window of a private
# Xvfb so that xdotool's keys reach it: the window shows, the menu takes a key, the
# dialog takes "2 min", the first F3 after it ends the program with status 0, and the
# placement the compositor never applied is kept in the profile as it was.
source "$(dirname "$0")/lib.sh" "$1"
e2e_xvfb

BACKGROUND='#404040'  # weston's desktop, one plain colour: everything else is a window
SOCKET=vantro-e2e     # in the private XDG_RUNTIME_DIR
cat >"$E2E_TMP/weston.ini" <<EOF
[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff${BACKGROUND#\#}
animation=none
startup-animation=none
# With a fade, weston hands the keyboard back to the frame only once the closed dialog
# has faded out, and keys typed meanwhile reach no client at all. Without it the first
# F3 after the dialog is the program's to lose.
close-animation=none
[input-method]
path=
EOF
weston --backend=x11-backend.so --use-pixman --width=800 --height=600 --socket="$SOCKET" \
       --config="$E2E_TMP/weston.ini" >"$E2E_TMP/wm.log" 2>&1 &
WM_PID=$!
OUTPUT=
for _ in $(seq 400); do
    OUTPUT=$(xwininfo -root -children 2>/dev/null | awk '/"Weston Compositor/ {print $1; exit}')
    [ -n "$OUTPUT" ] && [ -S "$XDG_RUNTIME_DIR/$SOCKET" ] && break
    kill -0 "$WM_PID" 2>/dev/null || break
    OUTPUT=
    sleep 0.05
done
[ -n "$OUTPUT" ] || { cat "$E2E_TMP/wm.log" >&2; fail "weston did not start"; }

capture() { import -window "$OUTPUT" "$E2E_TMP/$1.png" 2>/dev/null; }
# Pixels of weston's output that are not the desktop: the windows on it.
covered() {
    capture now
    convert "$E2E_TMP/now.png" -fill white +opaque "$BACKGROUND" -fill black -opaque "$BACKGROUND" \
            -format '%[fx:round(w*h*mean)]' info:
}
# Pixels of weston's output that differ from an earlier capture.
changed() {
    capture now
    compare -metric AE "$E2E_TMP/$1.png" "$E2E_TMP/now.png" null: 2>&1 || true
}
# Waits until a count passes a test: wait_for covered -gt 50000 "what failed"; 10 s at most.
wait_for() {
    local n
    for _ in $(seq 100); do
        n=$($1)
        [ "$n" "$2" "$3" ] && return 0
        sleep 0.1
    done
    cat "$E2E_TMP/vantro.log" >&2
    fail "$4 ($n pixels)"
}

# Until the shell has drawn the desktop, the output is black.
wait_for covered -lt 2000 "weston did not draw its desktop"
# No window manager on this X server: the keyboard goes to weston's window only when told.
xdotool windowfocus "$OUTPUT"

wayland_start() {
    env -u DISPLAY WAYLAND_DISPLAY="$SOCKET" QT_QPA_PLATFORM=wayland "$VANTRO" >"$E2E_TMP/vantro.log" 2>&1 &
    VANTRO_PID=$!
    wait_for covered -gt 50000 "no vantro window on weston"  # 220 x 400 and decorations
    sleep 0.5  # the compositor's keyboard focus follows the first frame
    FRAME=$(covered)
}

# First run: Alt+o opens Options, whose "b" (Background Color) steps the background;
# Alt+i opens the dialog, which is wider than the frame.
wayland_start
capture before
# Held as a hand holds them: weston grants a menu's grab only for the latest key event,
# and xdotool's release would beat a busy client's request for it.
xdotool keydown alt keydown o
sleep 0.3
xdotool keyup o keyup alt
wait_for "changed before" -gt 5000 "Alt+o opened no menu"  # five items, about 160 x 110; a sample alone changes a few hundred
xdotool key b
xdotool key alt+i
wait_for covered -gt $((FRAME + 20000)) "Alt+i opened no dialog"
sleep 0.3
xdotool key ctrl+a
xdotool type "2 min"
xdotool key Return
wait_for covered -lt $((FRAME + 10000)) "Enter did not close the dialog"
STEP="the first run's F3, after the dialog"
xdotool key F3  # once: the first F3 after the dialog must end the program
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
grep -i "wayland\|qt.qpa" "$E2E_TMP/vantro.log" >&2 && fail "the Wayland plugin complained"
[ "$(profile_field interval)" = 120000 ] || fail "stored interval $(profile_field interval), not 120000"
[ "$(profile_field background)" = -1 ] || fail "the menu's Background Color did not run: $(profile_field background)"
# Weston placed the window itself and reports no position: the stored one stays.
placement="$(profile_field x) $(profile_field y) $(profile_field cx) $(profile_field cy)"
[ "$placement" = "100 100 220 400" ] || fail "stored placement $placement, not the default 100 100 220 400"

# Second run: nothing changed, so nothing is written, however weston placed the window.
STEP="the second run's F3"
wayland_start
stamp=$(stat -c %i "$PROFILE")  # a rewrite renames a new file into place
xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(stat -c %i "$PROFILE")" = "$stamp" ] || fail "a run that changed nothing rewrote the profile"
echo "wayland: ok"
