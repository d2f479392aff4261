// The counting process: fork, session and autogroup, a MAP_SHARED file under the
// user's runtime folder, and flock(2) locks that the kernel drops when a process dies.
// Both halves' system side: the window's attach, watch and detach, and the counting
// process's start and end. What the process counts, and how the windows read it, is
// measure/'s (counting.cpp there for the counting process, watch.cpp for the window).
//
// Files, per layout of the shared counters (N = its size in bytes), in the folder:
//   start-N     exclusive while a window looks for a counting process or starts one
//   users-N     shared by every window for its whole life; the counting process ends
//               as soon as it can take it exclusively
//   counters-N  the mapping; the counting process holds it exclusively for its life,
//               so a window that can lock it shared knows it is dead
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include <signal.h>

#include "failure.h"
#include "injection.h"
#include "platform.h"
#include "testing.h"

extern char** environ;

namespace {

// The platform's own part of the mapping, ahead of the caller's bytes.
struct COUNTING_HEADER {
    std::atomic<std::int32_t> pid;  // the counting process, set before anyone can attach
};
constexpr std::size_t HEADER_BYTES = 64;  // keeps the caller's part on its own cache lines
static_assert(sizeof(COUNTING_HEADER) <= HEADER_BYTES);
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "shared between processes");

// Writing the autogroup's nice value is refused with EAGAIN within 100 ms of any
// other such write on the machine; retried every 20 ms for up to a second.
constexpr long AUTOGROUP_RETRY_NS = 20'000'000;
constexpr long AUTOGROUP_PATIENCE_NS = 1'000'000'000;

// An open descriptor, closed when it goes out of scope; release() hands it on.
class OWNED_FD {
public:
    explicit OWNED_FD(int fd = -1) : fd(fd) {}
    OWNED_FD(OWNED_FD&& other) noexcept : fd(other.release()) {}
    OWNED_FD& operator=(OWNED_FD&&) = delete;
    ~OWNED_FD() { reset(); }
    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    int release() {
        const int held = fd;
        fd = -1;
        return held;
    }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }

private:
    int fd;
};

// Plain descriptors, closed by DosStopCounting: nothing runs at the program's exit.
struct ATTACHMENT {
    int users = -1;     // holds the shared users' lock
    int counters = -1;  // a description of its own on the counters' file, to test their lock
    int pidfd = -1;     // the counting process, where the kernel has pidfds
    pid_t pid = 0;
    bool own_child = false;  // started by this process, so it is reaped here
    void* base = nullptr;
    std::size_t size = 0;
};
ATTACHMENT attached;

int take_lock(int fd, int operation) {
    int r;
    while ((r = flock(fd, operation)) == -1 && errno == EINTR) {
    }
    return r;
}

// The counting process lives while it holds its counters' lock.
bool counter_alive(int counters_fd) {
    if (flock(counters_fd, LOCK_SH | LOCK_NB) == 0) {
        flock(counters_fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// What the user can do about a folder that is not safe to count in.
constexpr char FOLDER_HINT[] = "remove it, or set XDG_RUNTIME_DIR to a folder of your own";

// $XDG_RUNTIME_DIR/vantro, or /tmp/vantro-UID where the session has no runtime folder:
// a folder that only this user can enter, as a shared /tmp requires. Anyone else who
// could enter it could lock or replace the counters, so any other is refused.
bool runtime_folder(std::string* dir) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        *dir = std::string(runtime) + "/vantro";
    else
        *dir = "/tmp/vantro-" + std::to_string(getuid());
    const char* path = dir->c_str();
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        FailureSet("cannot create the folder %s: %s", path, std::strerror(errno));
        return false;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        FailureSet("cannot examine %s: %s", path, std::strerror(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode))
        FailureSet("%s is a symbolic link, not a folder: %s", path, FOLDER_HINT);
    else if (!S_ISDIR(st.st_mode))
        FailureSet("%s is not a folder: %s", path, FOLDER_HINT);
    else if (st.st_uid != getuid())
        FailureSet("%s belongs to user %u, not to you: %s", path, unsigned(st.st_uid), FOLDER_HINT);
    else if ((st.st_mode & 077) != 0)
        FailureSet("%s is open to other users (mode %04o, not 0700): %s", path, unsigned(st.st_mode & 07777), FOLDER_HINT);
    else
        return true;
    return false;
}

// How a process ended, from its wait status: "was killed by signal 9 (Killed)".
void describe_end(int status, char* text, std::size_t size) {
    if (WIFSIGNALED(status))
        std::snprintf(text, size, "was killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    else if (WIFEXITED(status))
        std::snprintf(text, size, "ended with status %d", WEXITSTATUS(status));
    else
        std::snprintf(text, size, "ended");
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

void sleep_ns(long ns) {
    timespec t{0, ns};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

bool lower_autogroup() {
    for (long waited = 0;; waited += AUTOGROUP_RETRY_NS) {
        int fd = open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool done = write(fd, COUNTING_AUTOGROUP_NICE, sizeof COUNTING_AUTOGROUP_NICE - 1) > 0;
        int error = errno;
        close(fd);
        if (done) return true;
        if (error != EAGAIN || waited >= AUTOGROUP_PATIENCE_NS) return false;
        sleep_ns(AUTOGROUP_RETRY_NS);
    }
}

// A session of its own (out of reach of the terminal's signals too), then the group.
COUNTING_GROUP place_group(bool move) {
    if (!move) return CG_NOT_MOVED;
    COUNTING_GROUP group = DosQueryCountingGroup("");
    // Never fails in a forked child, which leads no process group; were it to, the
    // autogroup below would be the user's own session's.
    if (setsid() < 0) return CG_NOT_MOVED;
    if (group == CG_AUTOGROUP && !lower_autogroup()) return CG_REFUSED;
    return group;
}

// The child keeps nothing of the window's but its error output, and that only until it
// has started: no terminal input, no pipe that a reader waits on (a test runner's, a
// shell's, `vantro 2>&1 | tee log`).
void close_all_but(int keep1, int keep2) {
    if (DIR* fds = opendir("/proc/self/fd")) {
        int own = dirfd(fds);
        while (dirent* entry = readdir(fds)) {
            int fd = std::atoi(entry->d_name);
            if (fd > 2 && fd != own && fd != keep1 && fd != keep2) close(fd);
        }
        closedir(fds);
    }
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        if (null > 2) close(null);
    }
}

// ps, top and htop show as the command line the memory the program's arguments came
// in; written over, the counting process shows under its own name instead of the
// window's command line. Where the name is longer than the arguments were, it runs on
// into the environment's strings, which follow them in memory (the kernel then reads
// the command line up to the name's end): those are copied away first.
void set_process_title(const char* title) {
    char stat[1024];
    int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, stat, sizeof stat - 1) : -1;
    if (fd >= 0) close(fd);
    if (n <= 0) return;
    stat[n] = 0;
    // Fields 48-51 (arg_start, arg_end, env_start, env_end), counted from the state, the
    // third field, which follows the command name's closing parenthesis.
    const char* field = std::strrchr(stat, ')');
    unsigned long long at[4] = {};
    for (int k = 3; field && k <= 51; ++k) {
        field = std::strchr(field + 1, ' ');
        if (field && k >= 48) at[k - 48] = std::strtoull(field + 1, nullptr, 10);
    }
    auto* arg_start = reinterpret_cast<char*>(at[0]);
    auto* arg_end = reinterpret_cast<char*>(at[1]);
    auto* env_end = reinterpret_cast<char*>(at[3]);
    if (!field || !arg_start || arg_end <= arg_start) return;
    std::size_t length = std::strlen(title);
    char* limit = arg_end;
    if (length >= std::size_t(arg_end - arg_start) && at[2] == at[1] && env_end > arg_end) {
        for (char** e = environ; *e; ++e)
            if (*e >= arg_end && *e < env_end) *e = strdup(*e);
        limit = env_end;
    }
    if (length >= std::size_t(limit - arg_start)) length = std::size_t(limit - arg_start) - 1;
    std::memcpy(arg_start, title, length);
    arg_start[length] = 0;
    // The arguments' last byte no longer their end: the kernel reads up to the name's.
    if (arg_start + length < arg_end - 1) arg_end[-1] = ' ';
}

[[noreturn]] void counting_child(int counters_fd, int start_fd, const std::string& users_path, std::size_t size,
                                PFNCOUNTING proc, bool move) {
    close_all_but(counters_fd, start_fd);
    // A test's injected thread-creation failures are meant for the window's workers;
    // those of the counting threads' other calls stay.
    PlatformFail(OP_DOSCREATETHREAD, 0);
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, counters_fd, 0);
    if (base == MAP_FAILED || take_lock(counters_fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    static_cast<COUNTING_HEADER*>(base)->pid.store(getpid());
    prctl(PR_SET_NAME, COUNTING_PROCESS_NAME);
    set_process_title(COUNTING_PROCESS_NAME);
    proc(static_cast<BYTE*>(base) + HEADER_BYTES, place_group(move));
    // Started, and what `proc` found is stored: windows may attach and read it. From
    // here on nothing of the window's is kept, its error output neither.
    close(start_fd);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 2), close(null);
    // Not at the idle class: this thread must get to run once the last window is gone.
    int users = open(users_path.c_str(), O_RDWR | O_CLOEXEC);
    if (users >= 0) take_lock(users, LOCK_EX);
    // Ended for every window from here on, though the counting threads, at the lowest
    // weight, may take a while to be scheduled for their own ends on a busy machine.
    flock(counters_fd, LOCK_UN);
    _exit(0);
}

bool attach_counters(const std::string& path, std::size_t size) {
    OWNED_FD fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    struct stat st;
    if (!counter_alive(fd.get()) || fstat(fd.get(), &st) != 0 || std::size_t(st.st_size) != size) return false;
    void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (base == MAP_FAILED) return false;
    const pid_t pid = static_cast<const COUNTING_HEADER*>(base)->pid.load();
    OWNED_FD pidfd(open_pidfd(pid));
    // Still alive after the pidfd was opened: the pid was not reused in between.
    if (!counter_alive(fd.get())) {
        munmap(base, size);
        return false;
    }
    attached = ATTACHMENT{.counters = fd.release(), .pidfd = pidfd.release(), .pid = pid, .own_child = false,
                          .base = base, .size = size};
    return true;
}

// Publishes a fresh, zeroed mapping and forks the process that counts into it.
// Takes over `start`: the child holds the start-up lock until it has started.
bool fork_counter(const std::string& dir, const std::string& suffix, std::size_t size, PFNCOUNTING proc,
                  OWNED_FD start) {
    const std::string path = dir + "/counters" + suffix;
    std::string temp = path + ".XXXXXX";
    OWNED_FD fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        FailureSet("cannot create a file in %s: %s", dir.c_str(), std::strerror(errno));
        return false;
    }
    // Every page reserved now: a sparse file on a full file system would fault (SIGBUS)
    // at the first touch of its mapping instead.
    if (int error = posix_fallocate(fd.get(), 0, off_t(size))) {
        FailureSet("cannot reserve %zu bytes for %s: %s", size, path.c_str(), std::strerror(error));
        unlink(temp.c_str());
        return false;
    }
    OWNED_FD view(open(temp.c_str(), O_RDONLY | O_CLOEXEC));
    if (!view) {
        FailureSet("cannot open %s: %s", temp.c_str(), std::strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, view.get(), 0);
    if (base == MAP_FAILED) {
        FailureSet("cannot map %s: %s", temp.c_str(), std::strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    const bool move = !PlatformShouldFail(OP_COUNTING_ESCAPE);
    if (rename(temp.c_str(), path.c_str()) != 0) {
        FailureSet("cannot rename %s to %s: %s", temp.c_str(), path.c_str(), std::strerror(errno));
        unlink(temp.c_str());
        munmap(base, size);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) counting_child(fd.get(), start.get(), dir + "/users" + suffix, size, proc, move);
    if (pid < 0) {
        FailureSet("cannot start the counting process: fork: %s", std::strerror(errno));
        unlink(path.c_str());
        munmap(base, size);
        return false;
    }
    // flock(2) locks belong to the open file description, not to a process: the child's
    // copy of `start` keeps the start-up lock after this copy is closed, until the child
    // has started and closes its own (or dies), so no other window starts a second one.
    fd.reset();
    start.reset();
    // Returns once the child has started (or has died trying).
    if (OWNED_FD again(open((dir + "/start" + suffix).c_str(), O_RDWR | O_CLOEXEC)); again)
        take_lock(again.get(), LOCK_EX);
    if (!counter_alive(view.get())) {
        int status = 0;
        char how[128];
        describe_end(waitpid(pid, &status, 0) == pid ? status : 0, how, sizeof how);
        FailureSet("the counting process (pid %d) %s at its start", int(pid), how);
        munmap(base, size);
        return false;
    }
    attached = ATTACHMENT{.counters = view.release(), .pidfd = open_pidfd(pid), .pid = pid, .own_child = true,
                          .base = base, .size = size};
    return true;
}

// The counting process has ended while this window was attached: says how.
void report_end() {
    char how[128] = "has ended";
    int status = 0;
    if (attached.own_child && waitpid(attached.pid, &status, 0) == attached.pid) {
        attached.own_child = false;
        describe_end(status, how, sizeof how);
    }
    FailureSet("the counting process (pid %d) %s", int(attached.pid), how);
}

// Waits for the pidfd, or plainly sleeps where there is none; true once it ended. A
// child of this process is left to be reaped by the caller, who may want its status.
bool wait_end(ULONG msec) {
    if (attached.pidfd >= 0) {
        pollfd p{attached.pidfd, POLLIN, 0};
        int timeout = msec > 0x7FFFFFFF ? -1 : int(msec);
        while (poll(&p, 1, timeout) == -1 && errno == EINTR) {
        }
    } else {
        DosSleep(msec);
    }
    return !counter_alive(attached.counters);
}

// Opens, creating it, one of the folder's lock files.
int open_lock(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) FailureSet("cannot open %s: %s", path.c_str(), std::strerror(errno));
    return fd;
}

bool lock_file(int fd, int operation, const std::string& path) {
    if (take_lock(fd, operation) == 0) return true;
    FailureSet("cannot lock %s: %s", path.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

USHORT DosStartCounting(PFNCOUNTING proc, std::size_t bytes, const void** counters) {
    if (PlatformShouldFail(OP_DOSSTARTCOUNTING)) {
        FailureSet("cannot start the counting process: an injected failure");
        return 1;
    }
    if (attached.base || !proc || !counters) {
        FailureSet("cannot start the counting process: called wrongly");
        return 1;
    }
    std::string dir;
    if (!runtime_folder(&dir)) return 1;
    const std::size_t size = HEADER_BYTES + bytes;
    const std::string suffix = "-" + std::to_string(size);  // another layout, another counter
    const std::string users_path = dir + "/users" + suffix, start_path = dir + "/start" + suffix;
    OWNED_FD users(open_lock(users_path));
    if (!users) return 1;
    OWNED_FD start(open_lock(start_path));
    if (!start || !lock_file(start.get(), LOCK_EX, start_path)) return 1;
    // Waits out a counting process that is ending: it holds the users' lock exclusively.
    if (!lock_file(users.get(), LOCK_SH, users_path)) return 1;
    if (!attach_counters(dir + "/counters" + suffix, size) && !fork_counter(dir, suffix, size, proc, std::move(start)))
        return 1;
    attached.users = users.release();
    *counters = static_cast<const BYTE*>(attached.base) + HEADER_BYTES;
    return 0;
}

USHORT DosWaitCounting(ULONG msec) {
    if (!attached.base) return 0;
    if (!wait_end(msec)) return ERROR_TIMEOUT;
    report_end();
    return 0;
}

USHORT DosStopCounting(ULONG msec) {
    if (!attached.base) return 0;
    munmap(attached.base, attached.size);
    attached.base = nullptr;
    close(attached.users);  // the counting process may end now
    bool ended = wait_end(msec);
    if (ended && attached.own_child) waitpid(attached.pid, nullptr, 0);
    close(attached.counters);
    if (attached.pidfd >= 0) close(attached.pidfd);
    attached = ATTACHMENT{};
    return ended ? 0 : ERROR_TIMEOUT;
}
