# The toolkit's part in starting and running: a start that cannot get a display ends
# with one "vantro: " line and status 1, never silently or by a signal, whatever the
# platform plugin or the limit on open files; a normal run writes nothing at all, and
# a close signal then saves.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup
LOG=$E2E_TMP/vantro.log  # vantro_launch's: its standard output and error

# The offscreen plugin has no window to wait for: the defaults stored at start, and a
# second more.
stored_wait() {
    profile_stored
    sleep 1
}

# Each row: what | the shell's limit on open files before vantro (empty: none) | arguments |
# how it ends | what it writes (grep -Ex; empty: nothing). It ends "itself", refusing to
# start, with status 1; or, once changed (Alt+B) where it has a window, by "f3" or
# "term" (SIGTERM), with status 0 and the change stored. "-Sn 12" lowers only the soft
# limit, which vantro raises.
rows=(
    "the eglfs plugin without a device||-platform eglfs|itself|vantro: cannot open the display: .+"
    "the linuxfb plugin without a frame buffer||-platform linuxfb|itself|vantro: cannot open the display: .+"
    "a display that is not there||-display :9999|itself|vantro: cannot open the display: could not connect to display :9999"
    "8 files|-n 8||itself|vantro: cannot have 64 files open: ulimit -n allows 8: raise it"
    "12 files|-n 12||itself|vantro: cannot have 64 files open: ulimit -n allows 12: raise it"
    "under the window manager|||f3|"
    "the offscreen plugin||-platform offscreen|term|"
    "a soft limit of 12 files, then SIGTERM|-Sn 12||term|"
)
for row in "${rows[@]}"; do
    IFS='|' read -r what limit args ending said <<<"$row"
    STEP=$what
    rm -rf "$XDG_CONFIG_HOME/vantro"
    VANTRO_ULIMIT=$limit
    WID=
    case $ending in
    itself)
        rm -rf "$XDG_RUNTIME_DIR/vantro"
        vantro_launch $args
        vantro_wait_exit 30
        [ "$STATUS" = 1 ] || fail "status $STATUS; it wrote: $(cat "$LOG")"
        ;;
    *)
        if [ "$args" = "-platform offscreen" ]; then
            vantro_launch $args
            stored_wait
        else
            vantro_start $args
            xdotool windowactivate --sync "$WID" key alt+b
            sleep 0.3
        fi
        case $ending in
        f3) xdotool windowactivate --sync "$WID" key F3 ;;
        term) kill -TERM "$VANTRO_PID" ;;
        esac
        vantro_wait_exit
        [ "$STATUS" = 0 ] || fail "status $STATUS; it wrote: $(cat "$LOG")"
        [ -n "$WID" ] && { [ "$(profile_field background)" = -1 ] || fail "the change was lost: background $(profile_field background)"; }
        [ "$(profile_size)" = 34 ] || fail "nothing stored"
        ;;
    esac
    if [ -z "$said" ]; then
        [ ! -s "$LOG" ] || fail "it wrote: $(cat "$LOG")"
    else
        [ "$(wc -l <"$LOG")" = 1 ] || fail "not one line: $(cat "$LOG")"
        grep -Eqx "$said" "$LOG" || fail "said: $(cat "$LOG")"
    fi
done
VANTRO_ULIMIT=

# Asked for, the toolkit's lines are there: the offscreen run above had its warning
# silenced, not unsaid.
STEP="the toolkit's lines asked for"
rm -rf "$XDG_CONFIG_HOME/vantro"
QT_LOGGING_RULES='*.debug=false' vantro_launch -platform offscreen
stored_wait
kill -TERM "$VANTRO_PID"
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "status $STATUS"
grep -q "does not support raise()" "$LOG" || fail "no warning from the toolkit: $(cat "$LOG")"
echo "shell_toolkit: ok"
