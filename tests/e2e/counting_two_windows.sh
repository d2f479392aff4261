# Two windows of one user read the same machine, the second started several seconds
# after the first and attached to counters that ran all the while: over the same few
# seconds their readings, as each window tells assistive tools, agree within 1.5
# points. Needs a quiet machine: alone in a ctest run, and in turn with the other
# load tests of this machine.
source "$(dirname "$0")/lib.sh" "$1"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exec dbus-run-session -- bash "$0" "$@"
ATSPI=$(dirname "$0")/../../tools/atspi-read
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec 9>/tmp/vantro-load-test.lock
flock 9
e2e_setup
"$ATSPI" value 1 0 >/dev/null 2>&1 || true  # brings the accessibility bus up before any window

vantro_start
A=$VANTRO_PID
sleep 4
vantro_start
B=$VANTRO_PID
sleep 4  # past the second window's warm-up and first samples

STEP="readings"
sum_a=0 sum_b=0 n=0
for _ in $(seq 20); do
    a=$("$ATSPI" value "$A" 5) || fail "no value from the first window"
    b=$("$ATSPI" value "$B" 5) || fail "no value from the second window"
    sum_a=$((sum_a + a)) sum_b=$((sum_b + b)) n=$((n + 1))
    sleep 0.3
done
echo "mean readings over $n polls: first window $(awk "BEGIN {print $sum_a / $n}"), second $(awk "BEGIN {print $sum_b / $n}")"
awk -v a="$sum_a" -v b="$sum_b" -v n="$n" 'BEGIN {d = (a - b) / n; exit !(d <= 1.5 && d >= -1.5)}' ||
    fail "the windows disagree: first $sum_a / $n, second $sum_b / $n"
kill "$A" "$B"
VANTRO_PID=
echo "PASS"
