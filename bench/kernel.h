// The kernel's own accounting, for the benchmarks to compare with: the machine's
// processor times from /proc/stat, and what each process has used from /proc/PID.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MACHINE_TIMES {
    std::uint64_t total = 0;  // clock ticks (USER_HZ) summed over the processors
    std::uint64_t idle = 0;   // idle + iowait
    std::uint64_t steal = 0;  // taken by the hypervisor
};

std::vector<int> AffinityProcessors();
MACHINE_TIMES MachineTimes(const std::vector<int>& processors);
// The processors' busy share between two readings, percent, as /proc/stat shows it to
// other monitors; NAN when no tick passed.
double BusyPercent(const MACHINE_TIMES& from, const MACHINE_TIMES& to);
// utime + stime of every thread of the process, those that ended included; ticks
// (USER_HZ, as /proc/stat counts). 0 when the process is gone.
std::uint64_t ProcessTicks(int pid);
// The run time of every thread of the process now, nanoseconds (schedstat's first
// field): exact, where utime and stime count 10 ms ticks.
std::uint64_t ThreadsRunNs(int pid);
// How many times its threads have been put on a processor (schedstat's third field):
// for a thread that sleeps between short runs, its wake-ups.
std::uint64_t ThreadsSlices(int pid);
// Every thread on the machine now: its process and its run time, nanoseconds, by thread id.
struct TASK_RUN {
    int pid;
    std::uint64_t run_ns;
};
std::map<int, TASK_RUN> AllTasks();
std::vector<int> Children(int pid);     // of every thread of the process
std::vector<int> Descendants(int pid);  // children, theirs, and so on; not pid itself
std::string CommandName(int pid);       // /proc/PID/comm, "" when gone
