#include "real.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "counting_protocol.h"
#include "kernel.h"

#ifndef VANTRO_SOURCE_DIR
#error "VANTRO_SOURCE_DIR: the source tree, for tools/atspi-read"
#endif

namespace {

std::mutex guard;  // over the list of folders and the end
std::vector<std::string> folders;
bool ended = false;

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Every descendant: asked to end, then killed a second later, and reaped.
void EndEverything() {
    std::lock_guard lock(guard);
    if (ended) return;
    ended = true;
    std::vector<int> all = Descendants(getpid());
    for (int pid : all) kill(pid, SIGTERM);
    for (int k = 0; k < 20; ++k) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        bool left = false;
        for (int pid : Descendants(getpid())) left |= Alive(pid);
        if (!left) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int pid : Descendants(getpid())) kill(pid, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::error_code error;
    for (const std::string& folder : folders) std::filesystem::remove_all(folder, error);
}

void SignalWatch() {
    sigset_t set = EndSignals();
    int signal = 0;
    sigwait(&set, &signal);
    std::fprintf(stderr, "\nended by signal %d: ending what was started\n", signal);
    EndEverything();
    _exit(128 + signal);
}

void Unblock() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Reads one line from a descriptor (the display's number, the bus address), within 20 s.
std::string LineFrom(int fd) {
    std::string line;
    double until = Now() + 20;
    char c;
    while (Now() < until) {
        ssize_t got = read(fd, &c, 1);
        if (got == 1 && c == '\n') break;
        if (got == 1) line += c;
        if (got <= 0) break;
    }
    return line;
}

// Starts a server that prints where it listens (the display's number, the bus address)
// on its standard output and runs on; that first line, "" when it cannot be had.
std::string FirstLineOf(const std::vector<std::string>& argv, bool quiet) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC)) return "";
    const pid_t server = Spawn(argv, {}, -1, fds[1], quiet);
    close(fds[1]);
    std::string line = server < 0 ? "" : LineFrom(fds[0]);
    close(fds[0]);
    return line;
}

}  // namespace

void RealSetUp() {
    sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(SignalWatch).detach();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::atexit(EndEverything);
    signal(SIGPIPE, SIG_IGN);
}

std::string BuildFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

std::string SourceFolder() { return VANTRO_SOURCE_DIR; }

std::string TempFolder(const char* tag) {
    std::string path = std::string("/tmp/vantro-") + tag + "-XXXXXX";
    if (!mkdtemp(path.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::lock_guard lock(guard);
    folders.push_back(path);
    return path;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd, int out_fd,
            bool quiet) {
    pid_t child = fork();
    if (child != 0) return child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Unblock();
    for (const std::string& change : env) {
        auto eq = change.find('=');
        std::string name = change.substr(0, eq), value = change.substr(eq + 1);
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    int null = open("/dev/null", O_RDWR);
    dup2(in_fd >= 0 ? in_fd : null, 0);
    if (out_fd >= 0) dup2(out_fd, 1);
    if (quiet) dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
}

bool StartDisplay() {
    // -noreset: without it the server resets whenever its last client leaves.
    const std::string display = FirstLineOf(
        {"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>&1 2>/dev/null"}, false);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    return true;
}

bool StartBus() {
    const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set && *set) return true;
    const std::string address = FirstLineOf({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, true);
    if (address.empty()) {
        std::fprintf(stderr, "no session bus: dbus-daemon did not start\n");
        return false;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

bool WriteInterval(const std::string& config, unsigned interval_ms) {
    std::string tool = BuildFolder() + "/tests/profile_set";
    pid_t p = Spawn({tool, "interval=" + std::to_string(interval_ms)}, {"XDG_CONFIG_HOME=" + config});
    int status = 1;
    if (p > 0) waitpid(p, &status, 0);
    if (status != 0) std::fprintf(stderr, "%s could not write the interval (built with the tests?)\n", tool.c_str());
    return status == 0;
}

pid_t StartVantro(const std::string& binary, const std::string& config, const std::string& runtime,
                  bool accessible) {
    return Spawn({binary}, {"XDG_CONFIG_HOME=" + config, "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=",
                            "WAYLAND_DISPLAY=", std::string("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=") + (accessible ? "1" : "")});
}

pid_t CounterOf(pid_t window, double seconds) {
    double until = Now() + seconds;
    do {
        for (int child : Children(window))
            if (CommandName(child) == COUNTING_PROCESS_NAME) return child;
        SleepFor(0.02);
    } while (Now() < until);
    return -1;
}

MAPPED_RECORD::MAPPED_RECORD(const std::string& runtime, std::size_t record_bytes) {
    const std::size_t bytes = COUNTING_HEADER_BYTES + record_bytes;
    const std::string path = runtime + "/vantro/counters-" + std::to_string(bytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && std::size_t(st.st_size) >= bytes) {
        void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED) {
            base = mapped;
            size = bytes;
            record = static_cast<const char*>(mapped) + COUNTING_HEADER_BYTES;
        }
    }
    close(fd);
}

MAPPED_RECORD::~MAPPED_RECORD() {
    if (base) munmap(base, size);
}

RUNNING_VANTRO StartMeasured(const std::string& binary, unsigned interval_ms, double settle_s) {
    const std::string config = TempFolder("config");
    if (!WriteInterval(config, interval_ms)) std::exit(1);
    RUNNING_VANTRO running;
    running.window = StartVantro(binary, config, TempFolder("runtime"), false);
    running.counter = CounterOf(running.window, 30);
    if (running.counter < 0) {
        std::fprintf(stderr, "%s started no counting process\n", binary.c_str());
        std::exit(1);
    }
    SleepFor(settle_s);
    return running;
}

void EndMeasured(const RUNNING_VANTRO& running) {
    EndProcess(running.window);
    EndProcess(running.counter, 3.0);
}

std::vector<int> TurnedOrder(std::size_t binaries, int repeat) {
    std::vector<int> order{-1};
    for (std::size_t b = 0; b < binaries; ++b) order.push_back(int(b));
    if (repeat % 2) std::reverse(order.begin(), order.end());
    return order;
}

bool Alive(pid_t pid) {
    std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(stat.c_str(), "r");
    if (!file) return false;
    char state = 0;
    int ok = std::fscanf(file, "%*d (%*[^)]) %c", &state);  // comm without ')', enough here
    std::fclose(file);
    return ok == 1 && state != 'Z' && state != 'X';
}

void EndProcess(pid_t pid, double seconds) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    double until = Now() + seconds;
    while (Now() < until) {
        waitpid(pid, nullptr, WNOHANG);
        if (!Alive(pid)) break;
        SleepFor(0.02);
    }
    if (Alive(pid)) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<std::string> BinariesToMeasure(int argc, char** argv, int first) {
    std::vector<std::string> binaries(argv + first, argv + argc);
    if (binaries.empty()) binaries.push_back(BuildFolder() + "/vantro");
    for (const std::string& path : binaries)
        if (access(path.c_str(), X_OK) != 0 || std::filesystem::is_directory(path)) {
            std::fprintf(stderr, "%s: not an executable vantro\n", path.c_str());
            return {};
        }
    return binaries;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SleepUntil(double t) {
    double left = t - Now();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

void SleepFor(double seconds) { SleepUntil(Now() + seconds); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}
