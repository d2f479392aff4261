#!/usr/bin/env bash
# Processor time of the real program's window thread and sampler thread under Xvfb
# with openbox, over one minute at an interval of 1000 ms and one at 300 ms; the
# counting threads (idle class) are left out. Run time from /proc/PID/task/*/schedstat,
# nanoseconds. VIEW=1 opens the per-processor view; PROCESSORS=N has a stand-in
# counting process of N processors (build/tests/fake_counting) count instead of the
# machine, so that the view draws N cells (or its heat map).
#   [VIEW=1] [PROCESSORS=N] bench/paint.sh [build dir=build] [seconds=60]
set -euo pipefail
build=$(readlink -f "${1:-build}")
seconds=${2:-60}
cd "$(dirname "$0")/.."
source bench/window_process.sh

for interval in 1000 300; do
    rm -rf "$XDG_CONFIG_HOME/vantro"
    "$build/bench/paint" --store-interval "$interval" "${VIEW:-0}"
    [ "$(profile_field interval)" = "$interval" ] || fail "could not store interval $interval"
    vantro_start
    sleep 2  # past start-up
    threads | sort >"$E2E_TMP/before"
    sleep "$seconds"
    threads | sort >"$E2E_TMP/after"
    echo "interval $interval ms, $seconds s:"
    join "$E2E_TMP/before" "$E2E_TMP/after" | awk -v s="$seconds" '
        { d = ($5 - $3) / 1e9; total[$2] += d }
        END { for (c in total) printf "  %-24s %8.3f s  (%.3f s per minute)\n", c, total[c], total[c] * 60 / s }' | sort
    xdotool windowactivate --sync "$WID" key F3
    vantro_wait_exit
done
