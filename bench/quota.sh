#!/usr/bin/env bash
# The counting's cost inside a cpu cgroup with a quota, as a container or systemd's
# CPUQuota= gives: a fixed single-threaded job in a group limited to 2 processors, run
# 5 times without vantro and 5 times with a real vantro window (and so its counting
# process) in the same group; medians and ranges of the job's wall time, and the idle
# machine as the window reads it meanwhile. Needs root and the cpu controller (cgroup
# v1 or v2); Xvfb, dbus-run-session and tools/atspi-read as the tests use them.
#   bench/quota.sh [VANTRO=build/vantro] [QUOTA_PROCESSORS=2]
set -euo pipefail
cd "$(dirname "$0")/.."
VANTRO=$(readlink -f "${1:-build/vantro}")
QUOTA=${2:-2}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exec dbus-run-session -- bash "$0" "$@"

if [ -d /sys/fs/cgroup/cpu ] && [ -f /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
    GROUP=/sys/fs/cgroup/cpu/vantro-quota-$$
    mkdir "$GROUP"
    echo 100000 >"$GROUP/cpu.cfs_period_us"
    echo $((QUOTA * 100000)) >"$GROUP/cpu.cfs_quota_us"
else
    GROUP=/sys/fs/cgroup/vantro-quota-$$
    grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control || { echo "quota: no cpu controller" >&2; exit 1; }
    mkdir "$GROUP"
    echo "$((QUOTA * 100000)) 100000" >"$GROUP/cpu.max"
fi
TMP=$(mktemp -d)
cleanup() {
    [ -n "${WINDOW:-}" ] && kill "$WINDOW" 2>/dev/null
    [ -n "${XVFB:-}" ] && kill "$XVFB" 2>/dev/null
    wait 2>/dev/null || true
    for _ in $(seq 50); do rmdir "$GROUP" 2>/dev/null && break; sleep 0.1; done
    rm -rf "$TMP"
}
trap cleanup EXIT

in_group() { echo "$BASHPID" >"$GROUP/cgroup.procs"; "$@"; }
job() {  # seconds of wall time for a fixed single-threaded job, run inside the group
    ( in_group true
      start=$(date +%s.%N)
      awk 'BEGIN { for (i = 0; i < 30000000; i++) s += i }'
      echo "$(date +%s.%N) - $start" | bc )
}
jobs5() { for _ in 1 2 3 4 5; do job; done | sort -n | awk '{v[NR] = $1} END {printf "median %.3f s (%.3f ... %.3f)", v[3], v[1], v[5]}'; }

echo "quota group: $QUOTA processors of $(nproc); vantro: $VANTRO"
echo "without vantro: $(jobs5)"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$TMP/display" 2>/dev/null &
XVFB=$!
for _ in $(seq 100); do [ -s "$TMP/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$TMP/display") XDG_RUNTIME_DIR=$TMP/runtime XDG_CONFIG_HOME=$TMP/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
tools/atspi-read value 1 0 >/dev/null 2>&1 || true
( in_group true; exec "$VANTRO" ) >/dev/null 2>&1 &
WINDOW=$!
sleep 5
sum=0
for _ in $(seq 10); do sum=$((sum + $(tools/atspi-read value "$WINDOW" 5))); sleep 0.3; done
echo "idle machine as the window in the group reads it: $(echo "scale=1; $sum / 10" | bc) %"
echo "with vantro in the group: $(jobs5)"
