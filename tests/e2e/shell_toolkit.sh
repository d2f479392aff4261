# The toolkit's part in starting and running: a start that cannot get a display ends
# with one "vantro: " line and status 1, never silently or by a signal, whatever the
# platform plugin or the limit on open files; a normal run writes nothing at all, and
# a close signal then saves.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

# Each row: what | the shell's limit on open files before vantro ("-" none) | arguments | the line (grep -E)
rows=(
    "the eglfs plugin without a device|-|-platform eglfs|vantro: cannot open the display: .+"
    "the linuxfb plugin without a frame buffer|-|-platform linuxfb|vantro: cannot open the display: .+"
    "a display that is not there|-|-display :9999|vantro: cannot open the display: could not connect to display :9999"
    "8 files|-n 8||vantro: cannot have 64 files open: ulimit -n allows 8: raise it"
    "12 files|-n 12||vantro: cannot have 64 files open: ulimit -n allows 12: raise it"
)
for row in "${rows[@]}"; do
    IFS='|' read -r what limit args line <<<"$row"
    STEP=$what
    rm -rf "$XDG_CONFIG_HOME/vantro" "$XDG_RUNTIME_DIR/vantro"
    rc=0
    (
        [ "$limit" = - ] || ulimit $limit
        exec timeout 30 "$VANTRO" $args
    ) >"$E2E_TMP/out" 2>"$E2E_TMP/err" || rc=$?
    [ "$rc" = 1 ] || fail "status $rc; stderr: $(cat "$E2E_TMP/err")"
    [ "$(wc -l <"$E2E_TMP/err")" = 1 ] || fail "not one line: $(cat "$E2E_TMP/err")"
    grep -Eqx "$line" "$E2E_TMP/err" || fail "said: $(cat "$E2E_TMP/err")"
    [ ! -s "$E2E_TMP/out" ] || fail "standard output: $(cat "$E2E_TMP/out")"
done

# Normal runs, each changed (Alt+b) and closed as in its row: status 0, the change
# stored, nothing written. "soft 12" lowers only the soft limit, which vantro raises.
# Each row: what | limit | arguments | how it ends: f3 or term
rows=(
    "under the window manager|-||f3"
    "the offscreen plugin|-|-platform offscreen|term"
    "a soft limit of 12 files, then SIGTERM|-Sn 12||term"
)
for row in "${rows[@]}"; do
    IFS='|' read -r what limit args ending <<<"$row"
    STEP=$what
    rm -rf "$XDG_CONFIG_HOME/vantro"
    ( [ "$limit" = - ] || ulimit $limit; exec "$VANTRO" $args ) >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
    VANTRO_PID=$!
    WID=
    if [ "$args" = "-platform offscreen" ]; then
        # No window to press keys in: the defaults stored at start, then a close signal.
        for _ in $(seq 200); do [ -s "$PROFILE" ] && break; sleep 0.05; done
        sleep 1
    else
        for _ in $(seq 600); do
            WID=$(xdotool search --onlyvisible --pid "$VANTRO_PID" 2>/dev/null | head -n 1 || true)
            [ -n "$WID" ] && break
            kill -0 "$VANTRO_PID" 2>/dev/null || break
            sleep 0.05
        done
        [ -n "$WID" ] || fail "no window: $(cat "$E2E_TMP/err")"
        sleep 0.5
        xdotool windowactivate --sync "$WID" key alt+b
        sleep 0.3
    fi
    case $ending in
    f3) xdotool windowactivate --sync "$WID" key F3 ;;
    term) kill -TERM "$VANTRO_PID" ;;
    esac
    vantro_wait_exit
    [ "$STATUS" = 0 ] || fail "status $STATUS; stderr: $(cat "$E2E_TMP/err")"
    [ ! -s "$E2E_TMP/err" ] || fail "it wrote: $(cat "$E2E_TMP/err")"
    [ -n "$WID" ] && { [ "$(profile_field background)" = -1 ] || fail "the change was lost: background $(profile_field background)"; }
    [ "$(profile_size)" = 34 ] || fail "nothing stored"
done

# Asked for, the toolkit's lines are there: the offscreen run above had its warning
# silenced, not unsaid.
STEP="the toolkit's lines asked for"
rm -rf "$XDG_CONFIG_HOME/vantro"
QT_LOGGING_RULES='*.debug=false' "$VANTRO" -platform offscreen >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
VANTRO_PID=$!
for _ in $(seq 200); do [ -s "$PROFILE" ] && break; sleep 0.05; done
sleep 1
kill -TERM "$VANTRO_PID"
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "status $STATUS"
grep -q "does not support raise()" "$E2E_TMP/err" || fail "no warning from the toolkit: $(cat "$E2E_TMP/err")"
echo "shell_toolkit: ok"
