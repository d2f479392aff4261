# Every way the program can end keeps the user's change: after Alt+b and a resize,
# each ending below leaves the new background and the new size in the profile, and
# ends with the status in its row, silent or, when it failed, with one line.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

BIN=$VANTRO
# A background job of a script starts with SIGINT ignored; these rows need it live.
start() { VANTRO=env vantro_start "${1:---default-signal=INT}" "$BIN"; }

# The change the profile must keep: Alt+b (white to black), then 301 x 377, whose
# repaint shows the new background well before the first sample would.
change() {
    xdotool windowactivate --sync "$WID" key alt+b
    sleep 0.2
    xdotool windowsize --sync "$WID" 301 377
    for _ in $(seq 50); do [ "$(count_colour "$(capture shot)" 000000)" -gt 40000 ] && return 0; sleep 0.1; done
    fail "Alt+b did not turn the background black"
}

end_f3() { xdotool windowactivate --sync "$WID" key F3; }
end_wm_close() { xdotool windowactivate --sync "$WID" key alt+F4; }
end_sigterm() { kill -TERM "$VANTRO_PID"; }
end_sigint() { kill -INT "$VANTRO_PID"; }
end_sighup() { kill -HUP "$VANTRO_PID"; }
end_sigterm_in_dialog() {
    dialog_open alt+i
    kill -TERM "$VANTRO_PID"
}
end_window_destroyed() { xdotool windowclose "$WID"; }
end_sigint_ignored() {
    kill -INT "$VANTRO_PID"
    sleep 0.5
    kill -0 "$VANTRO_PID" 2>/dev/null || fail "a SIGINT ignored at start ended the program"
    end_f3
}
# Last: the display server goes, and the window manager with it.
end_xvfb_killed() { kill "$XVFB_PID"; }

# ending            start option          status
while read -r ending option status; do
    echo "$ending ..."
    rm -rf "$XDG_CONFIG_HOME/vantro"
    start "$option"
    change
    "end_$ending"
    vantro_wait_exit
    [ "$STATUS" = "$status" ] || fail "$ending: status $STATUS, not $status"
    [ "$(profile_field background)" = -1 ] || fail "$ending: stored background $(profile_field background)"
    [ "$(profile_field cx) $(profile_field cy)" = "301 377" ] ||
        fail "$ending: stored size $(profile_field cx) x $(profile_field cy)"
    # Nothing said of a normal ending; one line of a failed one.
    if [ "$status" = 0 ]; then
        [ ! -s "$E2E_TMP/vantro.log" ] || fail "$ending: it wrote: $(cat "$E2E_TMP/vantro.log")"
    else
        [ "$(wc -l <"$E2E_TMP/vantro.log")" = 1 ] && grep -q '^vantro: ' "$E2E_TMP/vantro.log" ||
            fail "$ending: not one line: $(cat "$E2E_TMP/vantro.log")"
    fi
    echo "$ending: status $STATUS, change kept"
done <<'TABLE'
f3                  --default-signal=INT  0
wm_close            --default-signal=INT  0
sigterm             --default-signal=INT  0
sigint              --default-signal=INT  0
sighup              --default-signal=INT  0
sigterm_in_dialog   --default-signal=INT  0
window_destroyed    --default-signal=INT  0
sigint_ignored      --ignore-signal=INT   0
xvfb_killed         --default-signal=INT  1
TABLE
echo "shell_endings: ok"
