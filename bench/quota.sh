#!/usr/bin/env bash
# vantro inside a cpu cgroup with a quota, as a container or systemd's CPUQuota= gives.
# Needs root and the cpu controller (cgroup v1 or v2); Xvfb, dbus-run-session and
# tools/atspi-read as the tests use them.
#   bench/quota.sh [-r RUNS] [-c job|reading|all] [VANTRO=build/vantro]
# job: the counting's cost there: a fixed single-threaded job in a group limited to 2
#   processors, 5 times without vantro and 5 times with a real vantro window started
#   in the same group, as started (its counting process leaves the group) and kept
#   (the counting process stays); medians and ranges of the job's wall time, and the
#   idle machine as the window reads it meanwhile.
# reading: what the window reads started inside a group limited to 1 and to 2
#   processors with 4 spinners in the group, against the machine's usage in /proc/stat
#   over the same 10 s, RUNS times each (default 3): per run the mean of the samples
#   shown (polled at random moments 100-300 ms apart, over AT-SPI), the machine's busy
#   share, how many polls found a fresh sample, and the tip's lines about the counting;
#   then medians and ranges. Each quota twice: as started, where the counting process
#   may leave the group, and kept in it by a read-only cgroup file system (a private
#   mount namespace, as containers mount it).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=3
CASES=all
while getopts "r:c:" option; do
    case $option in
    r) RUNS=$OPTARG ;;
    c) CASES=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
VANTRO=$(readlink -f "${1:-build/vantro}")
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exec dbus-run-session -- bash "$0" -r "$RUNS" -c "$CASES" "$VANTRO"

GROUPS_MADE=()
TMP=$(mktemp -d)
SPINNERS=()
cleanup() {
    local pid group
    for pid in "${SPINNERS[@]}" ${WINDOW:-} ${XVFB:-}; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for group in "${GROUPS_MADE[@]}"; do
        for _ in $(seq 50); do rmdir "$group" 2>/dev/null && break; sleep 0.1; done
    done
    rm -rf "$TMP"
}
trap cleanup EXIT

# make_group PROCESSORS: a new cpu cgroup limited to that many processors; sets GROUP.
make_group() {
    if [ -f /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
        CGROUP_MOUNT=/sys/fs/cgroup/cpu
        GROUP=/sys/fs/cgroup/cpu/vantro-quota-$$-$RANDOM
        mkdir "$GROUP"
        echo 100000 >"$GROUP/cpu.cfs_period_us"
        echo $(($1 * 100000)) >"$GROUP/cpu.cfs_quota_us"
    else
        CGROUP_MOUNT=/sys/fs/cgroup
        GROUP=/sys/fs/cgroup/vantro-quota-$$-$RANDOM
        grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control || { echo "quota: no cpu controller" >&2; exit 1; }
        mkdir "$GROUP"
        echo "$(($1 * 100000)) 100000" >"$GROUP/cpu.max"
    fi
    GROUPS_MADE+=("$GROUP")
}
in_group() { echo "$BASHPID" >"$GROUP/cgroup.procs"; "$@"; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$TMP/display" 2>/dev/null &
XVFB=$!
for _ in $(seq 100); do [ -s "$TMP/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$TMP/display") XDG_CONFIG_HOME=$TMP/config
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
tools/atspi-read value 1 0 >/dev/null 2>&1 || true  # the accessibility bus, before any window

# start_window [kept]: a vantro window started inside GROUP, with a counting process
# of its own (a fresh runtime folder); with "kept", under a read-only cgroup file
# system, so that no process can leave the group. Sets WINDOW.
start_window() {
    export XDG_RUNTIME_DIR=$TMP/runtime-$RANDOM
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    if [ "${1:-}" = kept ]; then
        ( in_group true; exec unshare -m --propagation private \
              sh -c 'mount -o remount,bind,ro "$0" && exec "$1"' "$CGROUP_MOUNT" "$VANTRO" ) >/dev/null 2>&1 &
    else
        ( in_group true; exec "$VANTRO" ) >/dev/null 2>&1 &
    fi
    WINDOW=$!
}
stop_window() { kill "$WINDOW"; wait "$WINDOW" 2>/dev/null || true; WINDOW=; }

# read_window SECONDS: "READ MACHINE FRESH POLLS TIP-LINES", the window's mean sample
# and the machine's busy share over the same time (tools/atspi-read against), tried
# again once where the accessibility bus did not answer (a loaded machine).
read_window() { tools/atspi-read against "$WINDOW" "$1" 2>/dev/null || tools/atspi-read against "$WINDOW" "$1"; }

median_range() {  # of the numbers on standard input: "median M (LOW ... HIGH)"
    sort -n | awk '{v[NR] = $1} END {if (NR == 0) {print "-"; exit}
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.1f (%.1f ... %.1f)", m, v[1], v[NR]}'
}

reading_case() {
    local quota run out how
    for how in "as started" kept; do
    for quota in 1 2; do
        : >"$TMP/runs"
        for run in $(seq "$RUNS"); do
            make_group "$quota"
            SPINNERS=()
            for _ in 1 2 3 4; do
                ( in_group true; exec sh -c 'while :; do :; done' ) &
                SPINNERS+=($!)
            done
            start_window "$how"
            sleep 6  # the first sample comes 3 s after the start
            out=$(read_window 10)
            echo "quota $quota, $how, run $run: load $(cut -d' ' -f1 /proc/loadavg); reads, machine, fresh/polls, tip: $out"
            echo "$out" >>"$TMP/runs"
            stop_window
            kill "${SPINNERS[@]}"
            wait "${SPINNERS[@]}" 2>/dev/null || true
            SPINNERS=()
        done
        echo "quota $quota, $how, 4 spinners: reads $(awk '$1 != "-" {print $1}' "$TMP/runs" | median_range)," \
             "machine $(awk '{print $2}' "$TMP/runs" | median_range)," \
             "runs without a fresh sample: $(awk '$3 <= 1' "$TMP/runs" | wc -l) of $RUNS"
    done
    done
}

job() {  # seconds of wall time for a fixed single-threaded job, run inside the group
    ( in_group true
      start=$(date +%s.%N)
      awk 'BEGIN { for (i = 0; i < 30000000; i++) s += i }'
      echo "$(date +%s.%N) - $start" | bc )
}
jobs5() { for _ in 1 2 3 4 5; do job; done | sort -n | awk '{v[NR] = $1} END {printf "median %.3f s (%.3f ... %.3f)", v[3], v[1], v[5]}'; }

job_case() {
    local how
    make_group 2
    echo "quota group: 2 processors of $(nproc); vantro: $VANTRO"
    echo "without vantro: $(jobs5)"
    for how in "as started" kept; do
        start_window "$how"
        sleep 5
        echo "$how: the idle machine as the window in the group reads it, machine, fresh/polls, tip: $(read_window 3)"
        echo "$how: with vantro in the group: $(jobs5)"
        stop_window
    done
}

echo "vantro: $VANTRO; $(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg)"
case $CASES in
job) job_case ;;
reading) reading_case ;;
all) reading_case; job_case ;;
*) echo "quota: -c job, reading or all" >&2; exit 2 ;;
esac
