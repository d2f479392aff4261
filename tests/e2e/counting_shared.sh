# One counting process for every window of the user: it runs in a session of its own
# (at autogroup nice 19 where autogroups decide), a second window attaches to it and
# reads on after the first is killed, it ends within a second of its last window's
# SIGKILL, it keeps no descriptor of a window that has closed, and its death closes
# every window with its settings saved, each saying so and ending with status 1.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

ended() {  # gone, or a zombie its new parent has not reaped yet
    local s
    s=$(ps -o stat= -p "$1" 2>/dev/null || true)
    [ -z "$s" ] || [[ $s == Z* ]]
}
runtime_ns() {  # processor time of all its threads so far
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {printf "%.0f\n", t}'
}
mapped_inode() {  # inode of the shared counters in process $1's mappings
    awk '/\/vantro\/counters-/ {print $5; exit}' /proc/"$1"/maps
}

vantro_start
A=$VANTRO_PID
C=$(counter_of "$A") || fail "the first window started no counting process"
[ "$(ps -o sid= -p "$C")" != "$(ps -o sid= -p "$A")" ] || fail "the counting process shares the window's session"
if [ "$(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null)" = 1 ] && grep -Eq '^[0-9]+:(cpu|cpu,[^:]*|[^:]*,cpu|[^:]*,cpu,[^:]*):/$' /proc/self/cgroup; then
    grep -q ' nice 19$' /proc/"$C"/autogroup || fail "the counting process's autogroup: $(cat /proc/"$C"/autogroup)"
fi

vantro_start
B=$VANTRO_PID
sleep 0.5
[ -z "$(pgrep -P "$B" || true)" ] || fail "the second window started a counting process of its own"
[ -n "$(mapped_inode "$B")" ] && [ "$(mapped_inode "$B")" = "$(mapped_inode "$C")" ] ||
    fail "the second window does not read the first one's counters"

kill -9 "$A"
sleep 1
ended "$C" && fail "the counting process ended with the first of two windows"
kill -0 "$B" 2>/dev/null || fail "the second window closed when the first was killed"
before=$(runtime_ns "$C")
sleep 1
[ "$(runtime_ns "$C")" -gt "$before" ] || fail "the counting process no longer counts"
[ "$(mapped_inode "$B")" = "$(mapped_inode "$C")" ] || fail "the second window lost the counters"

kill -9 "$B"
VANTRO_PID=
for _ in $(seq 20); do ended "$C" && break; sleep 0.05; done
ended "$C" || fail "the counting process outlived its last window by a second"

# `vantro 2>&1 | tee log` ends with its window, though the counting process it started
# counts on for another: it kept nothing of the first window's.
STEP="a pipe from the first window"
( "$VANTRO" 2>&1 | cat >/dev/null; echo ended >"$E2E_TMP/piped" ) &
WID_P=
for _ in $(seq 600); do
    WID_P=$(xdotool search --onlyvisible --name '^vantro$' 2>/dev/null | head -n 1 || true)
    [ -n "$WID_P" ] && break
    sleep 0.05
done
[ -n "$WID_P" ] || fail "the piped window did not map"
sleep 0.5
vantro_start
xdotool windowactivate --sync "$WID_P" key F3
for _ in $(seq 100); do [ -e "$E2E_TMP/piped" ] && break; sleep 0.05; done
[ -e "$E2E_TMP/piped" ] || fail "the pipe stayed open after its window closed"
kill -0 "$VANTRO_PID" 2>/dev/null || fail "the second window closed with the first"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
STEP=

# Two windows with profiles of their own; the counting process dies under them.
VANTRO_LOG=$E2E_TMP/a.log vantro_start
A=$VANTRO_PID
WID_A=$WID
C=$(counter_of "$A") || fail "no counting process for the next windows"
mkdir -p "$E2E_TMP/config2"
XDG_CONFIG_HOME=$E2E_TMP/config2 VANTRO_LOG=$E2E_TMP/b.log vantro_start
B=$VANTRO_PID
WID_B=$WID
xdotool windowactivate --sync "$WID_A" key alt+b
xdotool windowactivate --sync "$WID_B" key alt+g
sleep 0.3
kill -9 "$C"
for window in "A $A" "B $B"; do
    read -r name VANTRO_PID <<<"$window"
    vantro_wait_exit 5
    [ "$STATUS" = 1 ] || fail "window $name ended with status $STATUS when the counting process died"
done
grep -Eqx "vantro: the counting process \(pid $C\) was killed by signal 9 \(Killed\)" "$E2E_TMP/a.log" ||
    fail "the window that started it said: $(cat "$E2E_TMP/a.log")"
grep -Eqx "vantro: the counting process \(pid $C\) has ended" "$E2E_TMP/b.log" ||
    fail "the other window said: $(cat "$E2E_TMP/b.log")"
[ "$(profile_field background)" = -1 ] || fail "the first window's settings were not saved"
[ "$(XDG_CONFIG_HOME=$E2E_TMP/config2 profile_field line_color)" = 2 ] || fail "the second window's settings were not saved"
echo "counting_shared: ok"
