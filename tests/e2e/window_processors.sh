# The per-processor view through the real program: Alt+P turns the client into cells
# (many more graph-coloured pixels: a frame per processor) with the Processors item
# checked; over AT-SPI the group "Processors" holds a chart per processor, and with a
# load pinned by taskset on one processor at 100 % and on another at 50 %, the first
# reads high, the second about half, the others low (unless other work fills the
# machine); the arrows move the focused cell; F3 keeps the choice in its own profile
# entry beside the 34-byte one, a restart opens in it, and Alt+P (Shift too) returns to
# the total. Skipped (status 77) when the accessibility bus cannot start.
source "$(dirname "$0")/assistive.sh" "$@"

blue() { import -window "$WID" "$E2E_TMP/shot.png"; convert "$E2E_TMP/shot.png" -depth 8 txt:- | grep -ci '#0000FF' || true; }
marks() { "$READ" tree "$VANTRO_PID" | sed -n "s/^ *menu item '\([^']*\)' checked\$/\1/p" | paste -sd, -; }
wait_marks() { for _ in $(seq 50); do [ "$(marks)" = "$1" ] && return 0; sleep 0.1; done; return 1; }

"$PROFILE_SET" interval=300 || fail "cannot store the settings"
vantro_start
xdotool windowactivate --sync "$WID"
sleep 3.5  # the first sample: every processor has its cell
STEP="total view"
"$READ" chart "$VANTRO_PID" 20 >/dev/null || fail "the chart never appeared"
[ -z "$(marks)" ] || fail "marks at the start: '$(marks)'"
total_blue=$(blue)

STEP="Alt+P"
xdotool key alt+p
wait_marks Processors || fail "Processors is not checked: '$(marks)'"
sleep 0.5
cells_blue=$(blue)
[ "$cells_blue" -gt $((total_blue + 500)) ] || fail "no cells drawn ($total_blue blue pixels before, $cells_blue after)"

STEP="pinned loads"
LOAD=$(dirname "$VANTRO")/bench/load
allowed=$(python3 -c 'import os; print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))')
set -- $allowed
if [ ! -x "$LOAD" ]; then
    echo "window_processors: no load generator (a build without benchmarks), no pinned loads"
elif [ $# -ge 3 ]; then
    full=${@: -1}
    half=${@: -2:1}
    taskset -c "$full" "$LOAD" 1 100 20 &
    FULL_PID=$!
    taskset -c "$half" "$LOAD" 1 50 20 &
    HALF_PID=$!
    sleep 4  # a dozen samples at 300 ms
    cells=$("$READ" cells "$VANTRO_PID" 10) || fail "no processors' group"
    [ -n "${VANTRO_E2E_VERBOSE:-}" ] && echo "$cells"
    kill "$FULL_PID" "$HALF_PID" 2>/dev/null || true
    wait "$FULL_PID" "$HALF_PID" 2>/dev/null || true
    value() { awk -F'\t' -v n="Processor $1" '$1 == n {print $2}' <<<"$cells"; }
    [ "$(value "$full")" -ge 85 ] 2>/dev/null || fail "processor $full under a full load reads '$(value "$full")': $cells"
    v=$(value "$half")
    [ "$v" -ge 30 ] 2>/dev/null || fail "processor $half under half a load reads '$v': $cells"
    busy_machine=$(awk -v n="$#" '{print ($1 > n / 2)}' /proc/loadavg)
    others=$(awk -F'\t' -v a="Processor $full" -v b="Processor $half" 'NR > 1 && $1 != a && $1 != b && $2 != "" {print $2}' <<<"$cells" | sort -n)
    median=$(awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : 0}' <<<"$others")
    if [ "$busy_machine" = 1 ]; then
        echo "window_processors: the machine is busy with other work ($(cat /proc/loadavg)): the others' median $median not checked"
    else
        [ "$median" -le 40 ] || fail "the other processors' median reads $median: $cells"
    fi
    [ "$(sed -n 1p <<<"$cells" | cut -d';' -f1)" = "$# processors" ] || echo "window_processors: the group: $(sed -n 1p <<<"$cells")"
    grep -q "busiest: .*$full at" <<<"$(sed -n 1p <<<"$cells")" || fail "the summary names not $full as busiest: $(sed -n 1p <<<"$cells")"
else
    echo "window_processors: fewer than 3 processors, no pinned loads"
fi

STEP="focus"
xdotool key Home Right
for _ in $(seq 30); do
    focused=$("$READ" cells "$VANTRO_PID" 5 | awk -F'\t' '$4 == "focused" {print $1}')
    [ "$focused" = "Processor 1" ] && break
    sleep 0.1
done
[ "$focused" = "Processor 1" ] || fail "Home, Right: focused '$focused'"
STEP="Enter and Escape"
count_cells() { "$READ" cells "$VANTRO_PID" 5 | tail -n +2 | wc -l; }
all_cells=$(count_cells)
xdotool key Return
for _ in $(seq 30); do [ "$(count_cells)" = 1 ] && break; sleep 0.1; done
[ "$(count_cells)" = 1 ] || fail "Enter: $(count_cells) cells, not the one alone"
cells=$("$READ" cells "$VANTRO_PID" 5) || true
grep -q "^Processor 1	" <<<"$cells" || fail "Enter: not processor 1 alone"
xdotool key Escape
for _ in $(seq 30); do [ "$(count_cells)" = "$all_cells" ] && break; sleep 0.1; done
[ "$(count_cells)" = "$all_cells" ] || fail "Escape: $(count_cells) cells, not $all_cells"

STEP="F3"
xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
[ "$(profile_field view)" = 1 ] || fail "the view's entry: '$(profile_field view)'"
[ "$(profile_size)" = 34 ] || fail "the settings entry is $(profile_size) bytes"

STEP="restart"
vantro_start
xdotool windowactivate --sync "$WID"
"$READ" chart "$VANTRO_PID" 20 >/dev/null || fail "the chart never appeared"
wait_marks Processors || fail "the stored view is not checked: '$(marks)'"
xdotool key alt+shift+p
wait_marks "" || fail "Alt+Shift+P left the mark: '$(marks)'"
xdotool key F3
vantro_wait_exit
[ "$(profile_field view)" = 0 ] || fail "the view's entry after returning: '$(profile_field view)'"
echo "window_processors: ok"
