# Two windows of one user read the same machine, the second started several seconds
# after the first and attached to counters that ran all the while: over the same few
# seconds their readings, as each window tells assistive tools, agree within 1.5
# points. Needs a quiet machine: alone in a ctest run, and in turn with the other
# load tests of this machine. Skipped (status 77) when the accessibility bus cannot start.
source "$(dirname "$0")/assistive.sh" "$@"
exec 9>/tmp/vantro-load-test.lock
flock 9

vantro_start
A=$VANTRO_PID
sleep 4
vantro_start
B=$VANTRO_PID
sleep 4  # past the second window's warm-up and first samples

STEP="readings"
sum_a=0 sum_b=0 n=0
for _ in $(seq 20); do
    a=$("$READ" value "$A" 5) || fail "no value from the first window"
    b=$("$READ" value "$B" 5) || fail "no value from the second window"
    sum_a=$((sum_a + a)) sum_b=$((sum_b + b)) n=$((n + 1))
    sleep 0.3
done
echo "mean readings over $n polls: first window $(awk "BEGIN {print $sum_a / $n}"), second $(awk "BEGIN {print $sum_b / $n}")"
awk -v a="$sum_a" -v b="$sum_b" -v n="$n" 'BEGIN {d = (a - b) / n; exit !(d <= 1.5 && d >= -1.5)}' ||
    fail "the windows disagree: first $sum_a / $n, second $sum_b / $n"
kill "$A" "$B"
VANTRO_PID=
echo "PASS"
