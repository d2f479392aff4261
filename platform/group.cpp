// The counting process's scheduling group: Linux applies the idle class only within
// one cpu task group (a cgroup with the cpu controller, or else an autogroup).
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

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

}  // namespace

COUNTING_GROUP DosQueryCountingGroup(const char* root) {
    const std::string base = root;
    // Lines "hierarchy:controllers:path"; hierarchy 0 with no controllers is cgroup v2.
    std::istringstream lines(file_text(base + "/proc/self/cgroup"));
    bool v1_cpu = false, grouped = false;
    std::string unified;
    for (std::string line; std::getline(lines, line);) {
        std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::string_view controllers = std::string_view(line).substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        if (has_word(controllers, "cpu", ',')) {
            v1_cpu = true;  // a v1 hierarchy carries the controller: its path is the group
            grouped = path != "/";
        } else if (line.compare(0, 3, "0::") == 0) {
            unified = path;
        }
    }
    if (!v1_cpu && !unified.empty()) grouped = cpu_controller_on_path(base, unified);
    if (grouped) return CG_CGROUP;
    bool autogroups = file_text(base + "/proc/sys/kernel/sched_autogroup_enabled").compare(0, 1, "1") == 0;
    return autogroups ? CG_AUTOGROUP : CG_ROOT;
}
