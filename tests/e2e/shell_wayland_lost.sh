# The Wayland compositor going away: the toolkit ends the program from its own
# reading thread, and the settings are saved first, as at a normal exit (the
# placement then seen is in the profile), with status 1.
source "$(dirname "$0")/lib.sh" "$1"

SOCKET=vantro-e2e-$$
WESTON_PID=
trap '[ -n "$WESTON_PID" ] && kill "$WESTON_PID" 2>/dev/null; e2e_cleanup' EXIT
weston --backend=headless-backend.so --socket="$SOCKET" --idle-time=0 >"$E2E_TMP/weston.log" 2>&1 &
WESTON_PID=$!
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/$SOCKET" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/$SOCKET" ] || { cat "$E2E_TMP/weston.log" >&2; fail "weston did not start"; }

# The protocol trace tells when the window is up: its first configure acknowledged.
env -u DISPLAY WAYLAND_DEBUG=client WAYLAND_DISPLAY="$SOCKET" QT_QPA_PLATFORM=wayland "$VANTRO" >"$E2E_TMP/vantro.log" 2>&1 &
VANTRO_PID=$!
profile_stored
[ "$(profile_field hwnd)" = 0 ] || fail "the defaults stored at start already name a window"
for _ in $(seq 600); do  # 30 s: a loaded machine, a sanitized build
    grep -q 'ack_configure' "$E2E_TMP/vantro.log" && break
    kill -0 "$VANTRO_PID" 2>/dev/null || break
    sleep 0.05
done
grep -q 'ack_configure' "$E2E_TMP/vantro.log" || { tail -n 20 "$E2E_TMP/vantro.log" >&2; fail "vantro did not start on Wayland"; }
sleep 0.2  # its first frame

kill "$WESTON_PID"
wait "$WESTON_PID" 2>/dev/null || true
WESTON_PID=
vantro_wait_exit
[ "$STATUS" = 1 ] || fail "status $STATUS after the compositor went, not 1"
[ "$(profile_field hwnd)" != 0 ] || fail "the settings were not saved when the compositor went"
echo "shell_wayland_lost: ok"
