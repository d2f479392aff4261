#include "kernel.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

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

double BusyPercent(const MACHINE_TIMES& from, const MACHINE_TIMES& to) {
    const double total = double(to.total - from.total);
    return total > 0 ? 100 * (total - double(to.idle - from.idle)) / total : NAN;
}

std::uint64_t ProcessTicks(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');  // the command name may hold spaces and brackets
    if (close == std::string::npos) return 0;
    std::istringstream in(text.substr(close + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int k = 3; k <= 13 && in >> field; ++k) {
    }  // fields 3 (state) to 13 of proc(5)
    in >> utime >> stime;
    return utime + stime;
}

namespace {
// One of schedstat's three fields (run ns, waited ns, slices), summed over the threads.
std::uint64_t ThreadsSchedstat(int pid, int field) {
    std::uint64_t sum = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream file(task.path() / "schedstat");
        std::uint64_t value[3] = {};
        if (file >> value[0] >> value[1] >> value[2]) sum += value[field];
    }
    return sum;
}
}  // namespace

std::uint64_t ThreadsRunNs(int pid) { return ThreadsSchedstat(pid, 0); }
std::uint64_t ThreadsSlices(int pid) { return ThreadsSchedstat(pid, 2); }

std::map<int, TASK_RUN> AllTasks() {
    std::map<int, TASK_RUN> tasks;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;
        for (const auto& task : std::filesystem::directory_iterator(process.path() / "task", gone)) {
            std::ifstream file(task.path() / "schedstat");
            std::uint64_t run = 0;
            if (file >> run) tasks[std::stoi(task.path().filename())] = {std::stoi(name), run};
        }
    }
    return tasks;
}

std::vector<int> Children(int pid) {
    std::vector<int> out;
    std::error_code error;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(base, error)) {
        std::ifstream file(task.path() / "children");
        for (int id; file >> id;) out.push_back(id);
    }
    return out;
}

std::vector<int> Descendants(int pid) {
    std::vector<int> out = Children(pid);
    for (std::size_t k = 0; k < out.size(); ++k)
        for (int child : Children(out[k])) out.push_back(child);
    return out;
}

std::string CommandName(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}
