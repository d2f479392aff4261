# The benchmarks' reader (tools/atspi-read follow) follows every window whose process id
# it is given, also two given in one write: each window's value comes out within a few
# seconds. Skipped (status 77) when the accessibility bus cannot start.
source "$(dirname "$0")/assistive.sh" "$@"

vantro_start
A=$VANTRO_PID
vantro_start
B=$VANTRO_PID

STEP="follow"
out="$E2E_TMP/follow.out"
mkfifo "$E2E_TMP/follow.in"
"$READ" follow 0 <"$E2E_TMP/follow.in" >"$out" &
reader=$!
exec 8>"$E2E_TMP/follow.in"
printf '%s\n%s\n' "$A" "$B" >&8  # one write: both lines reach the reader at once
for _ in $(seq 100); do
    grep -q "^[0-9.]* $A " "$out" && grep -q "^[0-9.]* $B " "$out" && break
    sleep 0.1
done
exec 8>&-
wait "$reader" || true
grep -q "^[0-9.]* $A " "$out" || fail "the first window was not followed: $(cat "$out")"
grep -q "^[0-9.]* $B " "$out" || fail "the second window, given in the same write, was not followed: $(cat "$out")"
kill "$A" "$B"
VANTRO_PID=
echo "PASS"
