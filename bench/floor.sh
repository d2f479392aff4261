#!/usr/bin/env bash
# The floor under bench/paint_ab.sh's figures: the whole process's processor time per
# second of build/bench/floor (a minimal Qt Widgets window of vantro's default size
# that only fills its client at each tick) under Xvfb with openbox, as paint_ab.sh
# measures vantro, its run time from /proc/PID/task/*/schedstat over SECONDS after the
# first ticks; the modes taking turns (timer: a timer on the window thread; worker: a
# thread's post, as vantro's sampler). Prints each run, the load average before and
# after, and each mode's median and range, percent of one processor.
#   bench/floor.sh INTERVAL_MS SECONDS RUNS [MODE...]
#   bench/floor.sh 300 20 5 timer worker
set -euo pipefail
interval=$1 seconds=$2 runs=$3
shift 3
[ $# -gt 0 ] || set -- timer
build=$(readlink -f "${BUILD:-build}")
cd "$(dirname "$0")/.."
source bench/window_process.sh

run_time() { threads | awk '{ total += $3 } END { printf "%.0f\n", total }'; }

echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
    turned_order "$run" "$@"
    for mode in "${ORDER[@]}"; do
        "$build/bench/floor" "$interval" "$mode" >"$E2E_TMP/floor.log" 2>&1 &
        VANTRO_PID=$!
        vantro_window || { cat "$E2E_TMP/floor.log" >&2; fail "no floor window appeared"; }
        sleep 3.5  # as paint_ab.sh: past the window manager's reparenting and the first ticks
        record_share "$mode" "$seconds"
        kill "$VANTRO_PID"
        wait "$VANTRO_PID" 2>/dev/null || true
        VANTRO_PID=
    done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "floor, interval $interval ms: % of one processor, median (min-max) of $runs runs of $seconds s"
medians "$@"
