# The counting as other programs see it and as the window tells it: the counting
# process shows as vantro-counter with its threads' time as low-priority time; stopped,
# it makes the tip say so and no new sample comes; a start on fewer processors than the
# machine has names them. Read over AT-SPI, as a screen reader reads the graph.
source "$(dirname "$0")/lib.sh" "$1"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exec dbus-run-session -- bash "$0" "$@"
ATSPI=$(dirname "$0")/../../tools/atspi-read
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
e2e_setup
"$ATSPI" value 1 0 >/dev/null 2>&1 || true  # brings the accessibility bus up before any window

tip() { "$ATSPI" text "$VANTRO_PID" 10; }
value() { "$ATSPI" value "$VANTRO_PID" 10; }
# Waits up to $2 seconds for the tip to match (or, with "!", not to match) $1.
tip_until() {
    local pattern=$1 limit=$2 negate=${3:-}
    for _ in $(seq $((limit * 4))); do
        if [ -z "$negate" ]; then tip | grep -q "$pattern" && return 0
        else tip | grep -q "$pattern" || return 0; fi
        sleep 0.25
    done
    return 1
}

STEP="name and nice time"
vantro_start
C=$(counter_of "$VANTRO_PID") || fail "no counting process"
[ "$(tr '\0' ' ' </proc/"$C"/cmdline)" = "vantro-counter " ] || fail "command line: $(tr '\0' ' ' </proc/"$C"/cmdline)"
idle_threads=0
for t in /proc/"$C"/task/*; do
    [ "$(cut -d' ' -f41 "$t"/stat)" = 5 ] || continue  # SCHED_IDLE
    idle_threads=$((idle_threads + 1))
    [ "$(cut -d' ' -f19 "$t"/stat)" = 19 ] || fail "thread ${t##*/} at the idle class has nice $(cut -d' ' -f19 "$t"/stat)"
done
[ "$idle_threads" -eq "$(nproc)" ] || fail "$idle_threads probing threads for $(nproc) processors"

STEP="stall"
tip_until '^CPU [0-9]* %' 15 || fail "no first sample: $(tip)"
kill -STOP "$C"
tip_until 'counting stalled' 5 || { kill -CONT "$C"; fail "a stopped counting goes unsaid: $(tip)"; }
held=$(value)
sleep 1.5
[ "$(value)" = "$held" ] || { kill -CONT "$C"; fail "the value moved while nothing was probed"; }
tip | grep -q 'counting stalled' || { kill -CONT "$C"; fail "the stall line went while stopped"; }
kill -CONT "$C"
tip_until 'counting stalled' 5 ! || fail "still stalled after SIGCONT: $(tip)"
kill "$VANTRO_PID"
vantro_wait_exit

STEP="subset"
if [ "$(nproc)" -gt 1 ]; then
    first=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
    taskset -pc "$first" $$ >/dev/null  # this shell, so the window and its counting process
    vantro_start
    tip_until "counting processors $first of $(getconf _NPROCESSORS_ONLN)\$" 15 || fail "the subset goes unnamed: $(tip)"
fi
echo "PASS"
