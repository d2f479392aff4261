// The counting process's scheduling group: Linux applies the idle class only within
// one cpu task group (a cgroup with the cpu controller, or else an autogroup); and the
// cpu quota above it, which stops its probes along with the group's work.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool has_word(std::string_view list, std::string_view word, char separator) {
    while (!list.empty()) {
        std::size_t end = list.find(separator);
        if (list.substr(0, end) == word) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

// A cgroup v2 folder below the root whose own controllers include cpu, from `path`
// up to the root: then the task group is that cgroup's, not the root one.
bool cpu_controller_on_path(const std::string& root, std::string path) {
    for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        if (file_text(root + mount + "/cgroup.controllers").empty()) continue;  // not the unified tree
        for (std::string p = path; p.size() > 1; p.erase(p.rfind('/') == 0 ? 1 : p.rfind('/'))) {
            std::string controllers = file_text(root + mount + p + "/cgroup.controllers");
            if (!controllers.empty() && controllers.back() == '\n') controllers.pop_back();
            if (has_word(controllers, "cpu", ' ')) return true;
        }
        return false;
    }
    return false;
}

// The cpu cgroup of this process as /proc/self/cgroup gives it: the v1 hierarchy that
// carries the controller if one does (it then decides), else the unified tree's path.
struct CGROUP_PATHS {
    bool v1_cpu = false;
    std::string v1_path;  // the v1 cpu hierarchy's path
    std::string unified;  // the unified tree's path; empty when there is none
};

CGROUP_PATHS cgroup_paths(const std::string& base) {
    // Lines "hierarchy:controllers:path"; hierarchy 0 with no controllers is cgroup v2.
    std::istringstream lines(file_text(base + "/proc/self/cgroup"));
    CGROUP_PATHS paths;
    for (std::string line; std::getline(lines, line);) {
        std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::string_view controllers = std::string_view(line).substr(a + 1, b - a - 1);
        if (has_word(controllers, "cpu", ',')) {
            paths.v1_cpu = true;
            paths.v1_path = line.substr(b + 1);
        } else if (line.compare(0, 3, "0::") == 0) {
            paths.unified = line.substr(b + 1);
        }
    }
    return paths;
}

// The groups above a process, its own first, up to the root ("/").
std::vector<std::string> path_upwards(std::string path) {
    std::vector<std::string> up;
    if (path.empty() || path[0] != '/') return up;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (;;) {
        up.push_back(path);
        if (path == "/") return up;
        std::size_t slash = path.rfind('/');
        path.erase(slash == 0 ? 1 : slash);
    }
}

// Kept for the counting threads: each quota group's cpu.stat, open, where the counting
// process could not leave them. Set once before the threads exist, then only read.
constexpr int MAX_QUOTA_GROUPS = 16;
int quota_stats[MAX_QUOTA_GROUPS];
int quota_groups = 0;

void forget_quota_groups() {
    for (int k = 0; k < quota_groups; ++k) close(quota_stats[k]);
    quota_groups = 0;
}

bool move_process_to(const std::string& folder) {
    int fd = open((folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string pid = std::to_string(getpid()) + "\n";
    bool moved = write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
    close(fd);
    return moved;
}

}  // namespace

COUNTING_QUOTA DosLeaveCpuQuota(const char* root) {
    forget_quota_groups();
    const std::string base = root;
    const CGROUP_PATHS paths = cgroup_paths(base);
    // Where the hierarchy with the cpu controller is mounted, and which file holds a
    // group's quota there: v1 cpu.cfs_quota_us (-1 = none), v2 cpu.max ("max ..." = none).
    std::string mount, path;
    bool v1 = paths.v1_cpu;
    if (v1) {
        for (const char* at : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"})
            if (!file_text(base + at + "/cpu.cfs_quota_us").empty()) {
                mount = at;
                break;
            }
        path = paths.v1_path;
    } else {
        for (const char* at : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
            if (!file_text(base + at + "/cgroup.controllers").empty()) {
                mount = at;
                break;
            }
        path = paths.unified;
    }
    if (mount.empty()) return CQ_NONE;
    // Own group first: the last one found is the highest with a quota.
    std::vector<std::string> limited;
    for (const std::string& group : path_upwards(path)) {
        const std::string folder = base + mount + (group == "/" ? "" : group);
        const std::string quota = file_text(folder + (v1 ? "/cpu.cfs_quota_us" : "/cpu.max"));
        if (quota.empty()) continue;
        if (v1 ? std::atoll(quota.c_str()) > 0 : quota.compare(0, 4, "max ") != 0) limited.push_back(group);
    }
    if (limited.empty()) return CQ_NONE;
    // The group above the highest quota. The system may refuse (another user's group,
    // a read-only cgroup file system as in most containers, a v2 group that holds
    // groups and so no process, a quota on the namespace's root): then it stays.
    const std::string& top = limited.back();
    if (top != "/") {
        std::string above = top.substr(0, top.rfind('/'));
        if (move_process_to(base + mount + above)) return CQ_LEFT;
    }
    for (const std::string& group : limited) {
        if (quota_groups == MAX_QUOTA_GROUPS) break;
        const std::string folder = base + mount + (group == "/" ? "" : group);
        int fd = open((folder + "/cpu.stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) quota_stats[quota_groups++] = fd;
    }
    return CQ_KEPT;
}

USHORT DosQueryThrottling(std::uint64_t* periods) {
    if (quota_groups == 0) return ENOENT;
    std::uint64_t sum = 0;
    for (int k = 0; k < quota_groups; ++k) {
        // A few lines, "nr_throttled N" among them, in v1 and v2 alike.
        char text[512];
        ssize_t n = pread(quota_stats[k], text, sizeof text - 1, 0);
        if (n <= 0) return USHORT(n < 0 ? errno : EIO);
        text[n] = 0;
        const char* at = std::strstr(text, "nr_throttled ");
        if (!at) return EIO;
        sum += std::strtoull(at + std::strlen("nr_throttled "), nullptr, 10);
    }
    *periods = sum;
    return 0;
}

COUNTING_GROUP DosQueryCountingGroup(const char* root) {
    const std::string base = root;
    const CGROUP_PATHS paths = cgroup_paths(base);
    // A v1 hierarchy that carries the controller: its path is the group.
    bool grouped = paths.v1_cpu ? paths.v1_path != "/"
                                : !paths.unified.empty() && cpu_controller_on_path(base, paths.unified);
    if (grouped) return CG_CGROUP;
    bool autogroups = file_text(base + "/proc/sys/kernel/sched_autogroup_enabled").compare(0, 1, "1") == 0;
    return autogroups ? CG_AUTOGROUP : CG_ROOT;
}
