# The counting as other programs see it and as the window tells it: the counting
# process shows as vantro-counter with its threads' time as low-priority time; stopped,
# it makes the tip say so and no new sample comes; under taskset it counts every
# processor of the cpuset, and a cpuset of fewer processors than the machine has is
# named. Read over AT-SPI, as a screen reader reads the graph; skipped (status 77)
# when the accessibility bus cannot start.
source "$(dirname "$0")/assistive.sh" "$@"

value() { "$READ" value "$VANTRO_PID" 10; }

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
tip_has 'counting stalled' || { kill -CONT "$C"; fail "the stall line went while stopped"; }
kill -CONT "$C"
tip_until 'counting stalled' 5 ! || fail "still stalled after SIGCONT: $(tip)"
kill "$VANTRO_PID"
vantro_wait_exit

# A window started under taskset shares a counting process that probes every
# processor the cpuset allows, and neither it nor a window started without taskset
# names a subset; a cpuset of one processor is named.
idle_threads_of() {  # counting threads of process $1, at the idle class
    local t n=0
    for t in /proc/"$1"/task/*; do [ "$(cut -d' ' -f41 "$t"/stat)" = 5 ] && n=$((n + 1)); done
    echo "$n"
}
STEP="taskset"
if [ "$(nproc)" -gt 1 ]; then
    all=$(taskset -pc $$ | sed 's/.*: //')
    first=${all%%[-,]*}
    taskset -pc "$first" $$ >/dev/null  # this shell, so the window and its counting process
    vantro_start
    taskset -pc "$all" $$ >/dev/null
    A=$VANTRO_PID
    C=$(counter_of "$A") || fail "no counting process"
    tip_until '^CPU [0-9]* %' 15 || fail "no first sample: $(tip)"
    [ "$(idle_threads_of "$C")" = "$(nproc)" ] ||
        fail "$(idle_threads_of "$C") counting threads for the $(nproc) processors of the cpuset"
    tip_has 'counting processors' && fail "a window under taskset names a subset: $(tip)"
    vantro_start
    tip_until '^CPU [0-9]* %' 15 || fail "no first sample in the second window: $(tip)"
    tip_has 'counting processors' && fail "the second window names a subset: $(tip)"
    kill "$A" "$VANTRO_PID"
    wait "$A" "$VANTRO_PID" 2>/dev/null || true
    VANTRO_PID=
fi

STEP="cpuset"
CPUSET=
if [ "$(id -u)" != 0 ]; then
    echo "skipped: $STEP: only root can make a cpuset"
elif [ "$(nproc)" -lt 2 ]; then
    echo "skipped: $STEP: one processor is no subset"
else
    first=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
    if [ -f /sys/fs/cgroup/cpuset/cpuset.cpus ]; then
        CPUSET=/sys/fs/cgroup/cpuset/vantro-e2e-$$
        mkdir "$CPUSET" && cat /sys/fs/cgroup/cpuset/cpuset.mems >"$CPUSET/cpuset.mems" &&
            echo "$first" >"$CPUSET/cpuset.cpus" || CPUSET=
    elif [ -f /sys/fs/cgroup/cgroup.subtree_control ] &&
         { grep -qw cpuset /sys/fs/cgroup/cgroup.subtree_control || echo +cpuset >/sys/fs/cgroup/cgroup.subtree_control; }; then
        CPUSET=/sys/fs/cgroup/vantro-e2e-$$
        mkdir "$CPUSET" && echo "$first" >"$CPUSET/cpuset.cpus" || CPUSET=
    fi
    if [ -z "$CPUSET" ]; then
        echo "skipped: $STEP: no cpuset controller to write"
    else
        # Its counting process may take a moment to end after the window.
        trap 'e2e_cleanup; for _ in $(seq 50); do rmdir "$CPUSET" 2>/dev/null && break; sleep 0.1; done' EXIT
        ( echo "$BASHPID" >"$CPUSET/cgroup.procs"; exec "$VANTRO" ) >"$E2E_TMP/vantro.log" 2>&1 &
        VANTRO_PID=$!
        tip_until "counting processors $first of $(getconf _NPROCESSORS_ONLN)\$" 15 || fail "the cpuset goes unnamed: $(tip)"
        kill "$VANTRO_PID"
        vantro_wait_exit
    fi
fi
echo "PASS"
