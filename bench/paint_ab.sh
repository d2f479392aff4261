#!/usr/bin/env bash
# The whole window process's processor time (window thread, sampler and the toolkit's
# threads; the counting process apart) per second at one interval and view, builds
# taking turns, so that a drift in the machine's load falls on each alike: the real
# program under Xvfb with openbox, its run time from /proc/PID/task/*/schedstat over
# SECONDS after the first samples. Prints each run, the load average before and after,
# and each build's median and range, percent of one processor. VIEW=1 is the
# per-processor view; PROCESSORS=N has a stand-in counting process of N processors
# (build/tests/fake_counting) count instead of the machine.
#   [PROCESSORS=N] bench/paint_ab.sh INTERVAL_MS VIEW SECONDS RUNS LABEL:VANTRO...
#   bench/paint_ab.sh 300 1 20 5 before:/tmp/before/vantro after:build/vantro
# Needs the build's bench/paint and tests (in build/, or BUILD).
set -euo pipefail
interval=$1 view=$2 seconds=$3 runs=$4
shift 4
build=$(readlink -f "${BUILD:-build}")
cd "$(dirname "$0")/.."
source bench/window_process.sh

# Nanoseconds run by the window process's threads but the counting ones.
run_time() { threads | awk '$2 != "counting" { total += $3 } END { printf "%.0f\n", total }'; }

echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
    turned_order "$run" "$@"
    for build_arg in "${ORDER[@]}"; do
        label=${build_arg%%:*}
        VANTRO=$(readlink -f "${build_arg#*:}")
        rm -rf "$XDG_CONFIG_HOME/vantro"
        "$build/bench/paint" --store-interval "$interval" "$view"
        vantro_start
        sleep 3  # past the first sample
        record_share "$label" "$seconds"
        xdotool windowactivate --sync "$WID" key F3
        vantro_wait_exit
    done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "interval $interval ms, view $view${PROCESSORS:+, $PROCESSORS processors}: % of one processor, median (min-max) of $runs runs of $seconds s"
medians "${@%%:*}"
