# A counting process stopped for seconds (SIGSTOP, then SIGCONT), alone or with its
# window, posts no made-up sample for the period that spans the stop: every sample
# after it reads near what the kernel saw the machine do then. Read over AT-SPI, as a
# screen reader reads the graph; skipped (status 77) when the accessibility bus cannot start.
source "$(dirname "$0")/assistive.sh" "$@"

# The machine's busy share, percent, over each 300 ms from now for $1 seconds: one
# "SECONDS BUSY" line each.
machine_busy() {
    /usr/bin/python3 - "$1" <<'EOF'
import sys, time
def times():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    return sum(v[:8]), v[3] + v[4]
end = time.monotonic() + float(sys.argv[1])
t0, i0 = times()
while time.monotonic() < end:
    time.sleep(0.3)
    t1, i1 = times()
    print("%.3f %.1f" % (time.monotonic(), 100.0 * (1 - (i1 - i0) / max(1, t1 - t0))), flush=True)
    t0, i0 = t1, i1
EOF
}

STEP="start"
vantro_start
C=$(counter_of "$VANTRO_PID") || fail "no counting process"
"$READ" value "$VANTRO_PID" 15 >/dev/null || fail "no chart"
"$READ" watch "$VANTRO_PID" >"$E2E_TMP/values" &
WATCH=$!
trap 'kill $WATCH 2>/dev/null || true; kill -CONT $C $VANTRO_PID 2>/dev/null || true; e2e_cleanup' EXIT
sleep 4  # past the first sample

for stopped in "$C" "$C $VANTRO_PID"; do
    STEP="stop of $stopped (counting process, window)"
    machine_busy 10 >"$E2E_TMP/busy" &
    BUSY=$!
    sleep 1
    kill -STOP $stopped
    sleep 5
    resumed=$(/usr/bin/python3 -c 'import time; print("%.3f" % time.monotonic())')
    kill -CONT $stopped
    wait $BUSY
    # Each sample after the stop against the most the machine was busy in any 300 ms
    # from a second before the stop on (the sample that spans it holds probes from
    # before it): a stop once read 85-96 % on an idle machine, which a machine kept
    # busier than 75 % by other work would hide.
    most=$(sort -k2 -n "$E2E_TMP/busy" | tail -n 1 | cut -d' ' -f2)
    read -r samples highest < <(awk -v from="$resumed" '$1 > from { n++; if ($3 > m) m = $3 } END { print n + 0, m + 0 }' \
        "$E2E_TMP/values")
    [ "$samples" -gt 0 ] || fail "no sample after SIGCONT"
    awk -v h="$highest" -v m="$most" 'BEGIN { exit !(h <= m + 20) }' ||
        fail "a sample of $highest % after the stop, the machine at most $most % busy"
done
echo "PASS"
