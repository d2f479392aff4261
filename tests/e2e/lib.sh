# Shared by the end-to-end scripts: a private X server with a real window manager,
# a fresh profile folder, and helpers to start vantro and read what it stored.
# Usage: source "$(dirname "$0")/lib.sh" "$1"   (the path of the vantro binary)
set -euo pipefail

VANTRO=$(readlink -f "$1")
PROFILE_DUMP=$(dirname "$VANTRO")/tests/profile_dump
PROFILE_SET=$(dirname "$VANTRO")/tests/profile_set
E2E_TMP=$(mktemp -d)
export XDG_CONFIG_HOME=$E2E_TMP/config
export XDG_RUNTIME_DIR=$E2E_TMP/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
PROFILE=$XDG_CONFIG_HOME/vantro/profile.ini
VANTRO_PID=
WID=
STATUS=

STEP=  # what the script is doing, for a failure's message
fail() { echo "FAIL: ${STEP:+$STEP: }$*" >&2; exit 1; }

e2e_cleanup() {
    [ -n "$VANTRO_PID" ] && kill "$VANTRO_PID" 2>/dev/null || true
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$E2E_TMP"
}

# Xvfb on a free display (E2E_SCREEN, WIDTHxHEIGHT, default 1280x1024); sets DISPLAY.
# Without -noreset the server resets whenever its last client leaves, and a client
# connecting meanwhile is refused: the first probe's exit could lock out openbox.
e2e_xvfb() {
    trap e2e_cleanup EXIT
    local fd_file=$E2E_TMP/display
    Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1280x1024}x24" -nolisten tcp -noreset 3>"$fd_file" 2>"$E2E_TMP/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.05; done
    [ -s "$fd_file" ] || fail "Xvfb did not start"
    export DISPLAY=:$(cat "$fd_file")
}

# Xvfb, then openbox; returns once the window manager runs.
e2e_setup() {
    e2e_xvfb
    openbox --sm-disable --debug >"$E2E_TMP/wm.log" 2>&1 &
    WM_PID=$!
    # Generous: the whole suite runs in parallel, and a loaded machine is slow to start it.
    for _ in $(seq 600); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { e2e_wm_answers; return 0; }
        kill -0 "$WM_PID" 2>/dev/null || break
        sleep 0.05
    done
    cat "$E2E_TMP/xvfb.log" "$E2E_TMP/wm.log" >&2
    fail "openbox did not start"
}

# openbox can enter its event loop with events it read during its start still queued,
# and sleep on them until the next event arrives: a window mapped then is never
# managed. Returns once it has answered from its loop (it writes its desktop names
# back when they are removed); each root property change meanwhile wakes it.
e2e_wm_answers() {
    xprop -root -remove _NET_DESKTOP_NAMES
    for _ in $(seq 600); do
        xprop -root _NET_DESKTOP_NAMES 2>/dev/null | grep -q ' = ' && return 0
        xprop -root -f _VANTRO_TEST_NUDGE 8s -set _VANTRO_TEST_NUDGE 1
        sleep 0.05
    done
    cat "$E2E_TMP/wm.log" >&2
    fail "openbox did not answer"
}

# What a window that never mapped was doing: its X state, the window manager's view.
e2e_why_unmapped() {
    local w
    for w in $(xdotool search --pid "$VANTRO_PID" 2>/dev/null); do
        echo "--- window $w" >&2
        xwininfo -id "$w" 2>&1 | grep -E 'Map State|geometry|Override' >&2 || true
        xprop -id "$w" WM_STATE _NET_WM_STATE WM_NAME 2>&1 >&2 || true
    done
    echo "--- clients: $(xprop -root _NET_CLIENT_LIST 2>&1)" >&2
    echo "--- openbox $WM_PID: $(cat /proc/"$WM_PID"/stat 2>&1 | cut -d' ' -f3) $(cat /proc/"$WM_PID"/wchan 2>&1)" >&2
    echo "--- vantro $VANTRO_PID threads:" >&2
    for w in /proc/"$VANTRO_PID"/task/*; do echo "$(cat "$w"/comm) $(cut -d' ' -f3 "$w"/stat) $(cat "$w"/wchan)" >&2; done
    echo "--- openbox log (tail)" >&2
    tail -n 40 "$E2E_TMP/wm.log" >&2
    xprop -root -f _VANTRO_TEST_NUDGE 8s -set _VANTRO_TEST_NUDGE 1
    sleep 1
    echo "--- after a root property change (wakes a window manager asleep on queued events):" >&2
    for w in $(xdotool search --pid "$VANTRO_PID" 2>/dev/null); do xwininfo -id "$w" 2>&1 | grep -E 'Map State' >&2; done
    tail -n 5 "$E2E_TMP/wm.log" >&2
}

# Starts vantro in the background with the arguments given, its output into VANTRO_LOG
# (default $E2E_TMP/vantro.log), under VANTRO_ULIMIT when set (ulimit's options, such
# as "-Sn 12"); sets VANTRO_PID.
vantro_launch() {
    local log=${VANTRO_LOG:-$E2E_TMP/vantro.log}
    ( [ -z "${VANTRO_ULIMIT:-}" ] || ulimit $VANTRO_ULIMIT; exec "$VANTRO" "$@" ) >"$log" 2>&1 &
    VANTRO_PID=$!
}

# Waits for the mapped top-level window of VANTRO_PID and sets WID; false, WID empty,
# once vantro has ended without one or after 30 s (a loaded machine can be slow to map).
vantro_window() {
    WID=
    for _ in $(seq 600); do
        WID=$(xdotool search --onlyvisible --pid "$VANTRO_PID" 2>/dev/null | head -n 1 || true)
        [ -n "$WID" ] && return 0
        kill -0 "$VANTRO_PID" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# vantro_launch, then its window (vantro_window); sets WID.
vantro_start() {
    vantro_launch "$@"
    vantro_window || { cat "${VANTRO_LOG:-$E2E_TMP/vantro.log}" >&2; e2e_why_unmapped; fail "no vantro window appeared"; }
    sleep 0.5  # the window manager's reparenting and first paint
}

# Waits for vantro to end (at most $1 seconds, default 10); sets STATUS.
vantro_wait_exit() {
    local limit=${1:-10} k
    for k in $(seq $((limit * 20))); do
        kill -0 "$VANTRO_PID" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$VANTRO_PID" 2>/dev/null && fail "vantro did not end within ${limit} s"
    STATUS=0
    wait "$VANTRO_PID" || STATUS=$?
    VANTRO_PID=
}

counter_of() {  # the counting process that window $1 started, waited for
    local c
    for _ in $(seq 40); do
        c=$(pgrep -P "$1" -x vantro-counter || true)
        [ -n "$c" ] && { echo "$c"; return 0; }
        sleep 0.05
    done
    return 1
}

profile_field() { "$PROFILE_DUMP" | sed -n "s/^$1=//p"; }
# Waits up to 10 s for the profile that vantro writes at its start (the defaults when
# there was none), where no window can be waited for; returns either way, for the
# checks that follow to tell.
profile_stored() { for _ in $(seq 200); do [ -s "$PROFILE" ] && return 0; sleep 0.05; done; return 0; }
profile_size() { profile_field size; }

screen_size() { xwininfo -root | awk '/^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print w, h}'; }  # "WIDTH HEIGHT"
# The stored placement in window_geometry's form, "X Y WIDTH HEIGHT" with Y from the
# screen's top: the profile counts y from its bottom to the window's lower edge.
stored_geometry() {
    local screen_h
    read -r _ screen_h <<<"$(screen_size)"
    echo "$(profile_field x) $((screen_h - $(profile_field y) - $(profile_field cy))) $(profile_field cx) $(profile_field cy)"
}

# The window's geometry without decorations, in X's top-down screen coordinates:
# "X Y WIDTH HEIGHT" (xwininfo's; xdotool counts a reparented window's offset twice).
window_geometry() {
    xwininfo -id "$WID" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                               /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}'
}

shot() { import -window root "$1"; }

# A capture of the window into $E2E_TMP/NAME.png; prints the file.
capture() { import -window "$WID" "$E2E_TMP/$1.png"; echo "$E2E_TMP/$1.png"; }
# Pixels of exactly one colour (hex RRGGBB) in an image: count_colour FILE RRGGBB.
count_colour() { convert "$1" -depth 8 txt:- | grep -ci "#$2" || true; }

# The interval dialog: its title, and dialog_open KEYS, which presses them in the
# window and sets DLG to the dialog once it is up; dialog_gone WHAT waits up to 5 s for
# it to close, WHAT naming what closed it.
DIALOG_TITLE='^VANTRO Configuration$'
dialog_open() {
    xdotool windowactivate --sync "$WID" key "$1"
    DLG=$(timeout 10 xdotool search --sync --onlyvisible --name "$DIALOG_TITLE" | head -n 1) || fail "no dialog after $1"
    xdotool windowactivate --sync "$DLG" 2>/dev/null || true
    sleep 0.3
}
dialog_visible() { xdotool search --onlyvisible --name "$DIALOG_TITLE" >/dev/null 2>&1; }
dialog_gone() {
    for _ in $(seq 100); do dialog_visible || return 0; sleep 0.05; done
    fail "the dialog is still open after $1"
}
# dialog_enter TEXT: opens the dialog with Alt+I, types TEXT over the field and presses
# Enter; returns once the dialog has closed.
dialog_enter() {
    dialog_open alt+i
    xdotool key ctrl+a
    xdotool type "$1"
    xdotool key Return
    dialog_gone "Enter on \"$1\""
}

# The program's mapped tooltip windows, one a line.
tip_windows() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$VANTRO_PID" 2>/dev/null); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '= _NET_WM_WINDOW_TYPE_TOOLTIP' && echo "$w"
    done
    return 0
}

# Nudges the resting pointer, as the toolkit asks for a tip when the pointer has moved
# and rests, then waits up to 10 s for one; sets TIP to its window.
tip_wait() {
    xdotool mousemove_relative 1 1
    TIP=
    for _ in $(seq 100); do
        TIP=$(tip_windows | head -n 1)
        [ -n "$TIP" ] && return 0
        sleep 0.1
    done
    return 1
}

# Desktop settings as Qt's theme tool (qt6ct) leaves them, for the vantro started
# after this: use_qt6ct POINTS [SCHEME], SCHEME a name from /usr/share/qt6ct/colors
# ("darker": base #3d3d3d, text #ffffff), none for the toolkit's own palette.
THEME_BASE=3D3D3D
THEME_TEXT=FFFFFF
use_qt6ct() {
    local points=$1 scheme=${2:-}
    mkdir -p "$XDG_CONFIG_HOME/qt6ct"
    {
        echo "[Appearance]"
        if [ -n "$scheme" ]; then
            echo "custom_palette=true"
            echo "color_scheme_path=/usr/share/qt6ct/colors/$scheme.conf"
        else
            echo "custom_palette=false"
        fi
        echo "style=Fusion"
        echo "[Fonts]"
        echo "general=\"DejaVu Sans,$points,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\""
        echo "fixed=\"DejaVu Sans Mono,$points,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\""
    } >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf"
    export QT_QPA_PLATFORMTHEME=qt6ct
}
