#include "kernel.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

std::vector<int> AffinityProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set)) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

MACHINE_TIMES MachineTimes(const std::vector<int>& processors) {
    MACHINE_TIMES times;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] == ' ') continue;
        std::istringstream in(line.substr(3));
        int cpu;
        std::uint64_t user, nice, system, idle, iowait, irq, softirq, steal;
        if (!(in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal)) continue;
        if (std::find(processors.begin(), processors.end(), cpu) == processors.end()) continue;
        // guest and guest_nice are already inside user and nice.
        times.total += user + nice + system + idle + iowait + irq + softirq + steal;
        times.idle += idle + iowait;
        times.steal += steal;
    }
    return times;
}

std::vector<int> TaskIds() {
    std::vector<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.push_back(std::stoi(entry.path().filename().string()));
    return ids;
}

namespace {

std::vector<int> Numbers(const std::string& folder_or_file, bool folder) {
    std::vector<int> out;
    if (folder) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder_or_file, error))
            out.push_back(std::atoi(entry.path().filename().c_str()));
    } else {
        std::ifstream file(folder_or_file);
        for (int id; file >> id;) out.push_back(id);
    }
    return out;
}

// utime + stime of the SCHED_IDLE threads of process `pid`, ticks.
std::uint64_t IdleTicksOf(int pid) {
    constexpr int SCHED_IDLE_POLICY = 5;
    const std::string base = "/proc/" + std::to_string(pid) + "/task/";
    std::uint64_t ticks = 0;
    for (int tid : Numbers(base, true)) {
        std::ifstream file(base + std::to_string(tid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(text.substr(close + 2));
        std::vector<std::string> field;  // field[0] is field 3 of proc(5), the state
        for (std::string f; in >> f;) field.push_back(f);
        if (field.size() < 39) continue;
        if (std::stoi(field[41 - 3]) != SCHED_IDLE_POLICY) continue;
        ticks += std::stoull(field[14 - 3]) + std::stoull(field[15 - 3]);
    }
    return ticks;
}

}  // namespace

std::uint64_t IdleClassTicks() {
    // The counting threads run in a child of this process when it started them.
    std::uint64_t ticks = IdleTicksOf(getpid());
    for (int tid : TaskIds())
        for (int child : Numbers("/proc/self/task/" + std::to_string(tid) + "/children", false))
            ticks += IdleTicksOf(child);
    return ticks;
}

std::uint64_t TaskRuntimeNs(int tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    std::uint64_t ns = 0;
    file >> ns;
    return ns;
}
