# A cpu quota: vantro started inside a cpu cgroup limited to 1 processor, with 4
# spinners in the group. Where it may, the counting process leaves the group and the
# window reads the machine as /proc/stat does over the same seconds; kept in the group
# (a read-only cgroup file system, as containers mount it) the tip says that the quota
# throttles the counting and no sample comes until the spinners end. Needs root and a
# writable cpu controller (cgroup v1 or v2); skipped where there is none, and (status
# 77) where the accessibility bus cannot start. A load test: alone in a ctest run, and
# in turn with this machine's other load tests.
source "$(dirname "$0")/assistive.sh" "$@"

skip() { echo "skipped: counting_quota: $*"; exit 0; }
[ "$(id -u)" = 0 ] || skip "only root can make a cpu cgroup with a quota"
GROUP= MOUNT=
if [ -f /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
    MOUNT=/sys/fs/cgroup/cpu
    GROUP=$MOUNT/vantro-e2e-$$
    mkdir "$GROUP" 2>/dev/null || skip "cannot make a cgroup in $MOUNT"
    echo 100000 >"$GROUP/cpu.cfs_period_us" && echo 100000 >"$GROUP/cpu.cfs_quota_us" ||
        { rmdir "$GROUP"; skip "cannot set a quota in $GROUP"; }
elif [ -f /sys/fs/cgroup/cgroup.subtree_control ]; then
    MOUNT=/sys/fs/cgroup
    grep -qw cpu "$MOUNT/cgroup.subtree_control" || echo +cpu >"$MOUNT/cgroup.subtree_control" 2>/dev/null ||
        skip "the cpu controller cannot be enabled in $MOUNT"
    GROUP=$MOUNT/vantro-e2e-$$
    mkdir "$GROUP" 2>/dev/null || skip "cannot make a cgroup in $MOUNT"
    echo "100000 100000" >"$GROUP/cpu.max" || { rmdir "$GROUP"; skip "cannot set a quota in $GROUP"; }
else
    skip "no cpu cgroup controller"
fi
REL=${GROUP#"$MOUNT"}
exec 9>/tmp/vantro-load-test.lock
flock 9

SPINNERS=()
stop_spinners() {
    [ ${#SPINNERS[@]} -gt 0 ] || return 0
    kill "${SPINNERS[@]}" 2>/dev/null || true
    wait "${SPINNERS[@]}" 2>/dev/null || true
    SPINNERS=()
}
cleanup_quota() {
    stop_spinners
    e2e_cleanup
    for _ in $(seq 50); do rmdir "$GROUP" 2>/dev/null && break; sleep 0.1; done
}
trap cleanup_quota EXIT

in_group() { echo "$BASHPID" >"$GROUP/cgroup.procs"; "$@"; }
for _ in 1 2 3 4; do
    ( in_group true; exec sh -c 'while :; do :; done' ) &
    SPINNERS+=($!)
done
cpu_path() { sed -n 's/^[0-9]*:\(cpu\|cpu,[^:]*\|[^:]*,cpu\|[^:]*,cpu,[^:]*\):\(.*\)/\2/p; s/^0::\(.*\)/\1/p' /proc/"$1"/cgroup | head -n 1; }
# In v1 the cpu line comes first; in v2 there is one line. Each spinner moves itself.
for spinner in "${SPINNERS[@]}"; do
    for _ in $(seq 100); do [ "$(cpu_path "$spinner")" = "$REL" ] && break; sleep 0.02; done
    [ "$(cpu_path "$spinner")" = "$REL" ] || fail "a spinner is not in $REL: $(cat /proc/"$spinner"/cgroup)"
done

STEP="leaves the quota"
( in_group true; exec "$VANTRO" ) >"$E2E_TMP/vantro.log" 2>&1 &
VANTRO_PID=$!
C=$(counter_of "$VANTRO_PID") || fail "no counting process"
sleep 5  # past the warm-up and a sample or two
[ "$(cpu_path "$C")" != "$REL" ] || fail "the counting process stayed in the quota group"
[ "$(cpu_path "$VANTRO_PID")" = "$REL" ] || fail "the window left the group: $(cpu_path "$VANTRO_PID")"
read -r reads machine fresh polls lines <<<"$("$READ" against "$VANTRO_PID" 5)" || fail "no reading"
echo "window $reads %, machine $machine % ($fresh of $polls polls fresh; $lines)"
[ "$reads" != - ] || fail "no sample shown: $lines"
# Held probes read 20-30 points high where processors are idle; where other work keeps
# most of them busy the fault hides, and readings and /proc/stat part by up to 18
# points with no quota at all (a shared machine at a load of 70), so only a machine
# with room is compared.
if awk -v m="$machine" 'BEGIN {exit !(m <= 50)}'; then
    awk -v r="$reads" -v m="$machine" 'BEGIN {d = r - m; exit !(d <= 10 && d >= -10)}' ||
        fail "the window read $reads % where the machine was $machine % busy"
else
    echo "reading not compared: the machine was $machine % busy"
fi
kill "$VANTRO_PID"
vantro_wait_exit

STEP="kept in the quota"
# A mount namespace of its own with the cgroup file system read-only: nothing leaves.
( in_group true; exec unshare -m --propagation private \
      sh -c 'mount -o remount,bind,ro "$0" && exec "$1"' "$MOUNT" "$VANTRO" ) >"$E2E_TMP/vantro.log" 2>&1 &
VANTRO_PID=$!
C=$(counter_of "$VANTRO_PID") || fail "no counting process: $(cat "$E2E_TMP/vantro.log")"
throttled=true
tip_until '^counting throttled by a cpu quota: no new samples$' 10 || throttled=false
[ "$(cpu_path "$C")" = "$REL" ] || fail "the counting process left a read-only group: $(cpu_path "$C")"
$throttled || fail "the tip does not say the quota throttles the counting: $(tip)"
read -r reads machine fresh polls lines <<<"$("$READ" against "$VANTRO_PID" 3)" || fail "no reading"
[ "$reads" = - ] || fail "a sample of $reads % shown while the quota held the counting"
[ "$fresh" = 1 ] || fail "the tip changed while held: $lines"
stop_spinners
tip_until '^CPU [0-9]* %$' 10 || fail "no sample once the spinners ended: $(tip)"
tip_has 'throttled' && fail "still said throttled with samples coming: $(tip)"
kill "$VANTRO_PID"
vantro_wait_exit
echo "PASS"
