# Shared by the window-process benchmarks (paint.sh, paint_ab.sh, floor.sh): the real program
# under Xvfb with openbox, with PROCESSORS=N a stand-in counting process of N processors
# (build/tests/fake_counting) in place of the machine's, and the window process's
# threads with their run time, and the medians of the runs.
# Usage: build=...; source bench/window_process.sh   (from the repository's top)
source tests/e2e/lib.sh "$build/vantro"
e2e_setup
if [ -n "${PROCESSORS:-}" ]; then
    "$build/tests/fake_counting" "$PROCESSORS" 100000 &
    FAKE_PID=$!
    trap 'kill $FAKE_PID 2>/dev/null; e2e_cleanup' EXIT
    sleep 0.5
fi

# Run $1's cases (the rest of the arguments) into ORDER, turned round every other run,
# so that a drift in the machine's load falls on each alike.
turned_order() {
    local run=$1 k
    shift
    ORDER=("$@")
    if [ $((run % 2)) = 0 ]; then
        ORDER=()
        for ((k = $#; k > 0; k--)); do ORDER+=("${!k}"); done
    fi
}

# The script's run_time over $2 seconds as a share of one processor, percent, printed and
# kept in RESULTS under the label $1.
record_share() {
    local before after
    before=$(run_time)
    sleep "$2"
    after=$(run_time)
    awk -v l="$1" -v d=$((after - before)) -v s="$2" 'BEGIN { printf "%s %.3f\n", l, d / 1e9 / s * 100 }' | tee -a "$RESULTS"
}

# One line per thread of VANTRO_PID: tid, class (window, sampler, counting, toolkit),
# run time in ns (/proc/PID/task/*/schedstat).
threads() {
    local task tid comm policy class
    for task in /proc/"$VANTRO_PID"/task/*; do
        tid=${task##*/}
        comm=$(cat "$task/comm")
        # Field 41 of stat is the scheduling policy (5 = SCHED_IDLE); the name in
        # field 2 may hold spaces, so count from after its closing parenthesis.
        policy=$(sed 's/.*) //' "$task/stat" | awk '{print $39}')
        if [ "$tid" = "$VANTRO_PID" ]; then class=window
        elif [ "$policy" = 5 ]; then class=counting
        elif [ "$comm" = vantro ]; then class=sampler
        else class="toolkit:$comm"
        fi
        echo "$tid $class $(cut -d' ' -f1 "$task/schedstat")"
    done
}

# Each label's median and range of the runs in RESULTS ("label share" lines), in the
# order given: "  label  median (min-max)".
medians() {
    local label
    for label in "$@"; do
        grep "^$label " "$RESULTS" | awk '{print $2}' | sort -n | awk -v l="$label" '
            { v[NR] = $1 }
            END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                  printf "  %-12s %.3f (%.3f-%.3f)\n", l, m, v[1], v[NR] }'
    done
}
RESULTS=$E2E_TMP/results
