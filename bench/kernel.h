// The kernel's own accounting, for the benchmarks to compare with: the machine's
// processor times from /proc/stat and this process's threads from /proc/self/task.
#pragma once

#include <cstdint>
#include <vector>

struct MACHINE_TIMES {
    std::uint64_t total = 0;  // clock ticks (USER_HZ) summed over the processors
    std::uint64_t idle = 0;   // idle + iowait
    std::uint64_t steal = 0;  // taken by the hypervisor
};

std::vector<int> AffinityProcessors();
MACHINE_TIMES MachineTimes(const std::vector<int>& processors);
// utime + stime of the SCHED_IDLE threads (the counting threads) of this process and
// of its children, among them the counting process it started; ticks.
std::uint64_t IdleClassTicks();
std::vector<int> TaskIds();
std::uint64_t TaskRuntimeNs(int tid);  // time on a processor, from schedstat
