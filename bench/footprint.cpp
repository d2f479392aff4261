// Start-up time and resident memory of the real program: starts `vantro` five times
// under the X server in $DISPLAY, timing exec to the first map of a top-level window,
// then keeps one running for a while and reads its resident set.
//   footprint PATH/TO/vantro [seconds=60]
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

pid_t start(const char* path) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Milliseconds from exec to the MapNotify of a top-level window, or -1.
double time_to_map(xcb_connection_t* c, xcb_window_t root, const char* path, pid_t* child) {
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    auto t0 = clock_type::now();
    *child = start(path);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(e);
        if (mapped) return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    }
    return -1;
}

long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: footprint PATH/TO/vantro [seconds]\n");
        return 2;
    }
    int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "footprint: no X server in DISPLAY\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        pid_t child;
        ms.push_back(time_to_map(c, root, argv[1], &child));
        stop(child);
        usleep(200 * 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("exec to mapped window: median %.1f ms (of 5: %.1f .. %.1f)\n", ms[2], ms[0], ms[4]);

    pid_t child;
    time_to_map(c, root, argv[1], &child);
    sleep(unsigned(seconds));
    std::printf("resident memory after %d s: %.1f MiB\n", seconds, double(rss_kib(child)) / 1024.0);
    stop(child);
    xcb_disconnect(c);
}
