// The counting process: fork, session and autogroup, a MAP_SHARED file under the
// user's runtime folder, and flock(2) locks that the kernel drops when a process dies.
// Both halves' system side: the window's attach, watch and detach, and the counting
// process's start and end. What the process counts, and how the windows read it, is
// measure/'s (counting.cpp there for the counting process, watch.cpp for the window).
//
// Every file is opened relative to a descriptor of the folder, checked once it is open
// (the user's own, closed to others), and checked again once opened itself: no rename
// of a folder on the path, by whoever may write its parent, can redirect an open.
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
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include <signal.h>

#include "failure.h"
#include "folders.h"
#include "injection.h"
#include "platform.h"
#include "testing.h"

extern char** environ;

namespace {

// The platform's own part of the mapping, ahead of the caller's bytes.
struct COUNTING_HEADER {
    std::atomic<std::int32_t> pid;  // the counting process, set before anyone can attach
};
static_assert(sizeof(COUNTING_HEADER) <= COUNTING_HEADER_BYTES);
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
    void reset(int next = -1) {
        if (fd >= 0) close(fd);
        fd = next;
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

// What the user can do about a vantro/ folder, or about a runtime folder, that is not
// safe to count in. Without XDG_RUNTIME_DIR a folder of vantro's own making is used.
constexpr char FOLDER_HINT[] = "remove it, or set XDG_RUNTIME_DIR to a folder of your own";
constexpr char RUNTIME_HINT[] = "set XDG_RUNTIME_DIR to a folder of your own, or unset it";

// The folder the counting's files are in, held open; `path` only names it in failures.
struct COUNTING_FOLDER {
    OWNED_FD fd;
    std::string path;
};

// Says why a folder `path` that could not be opened as one is not: a link, no folder.
void folder_refused(int at, const char* name, const char* path, const char* label, const char* hint) {
    struct stat st;
    const int error = errno;
    if ((error == ENOTDIR || error == ELOOP) && fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        FailureSet("%s%s is %s: %s", label, path, S_ISLNK(st.st_mode) ? "a symbolic link, not a folder" : "not a folder", hint);
    else
        FailureSet("cannot open %s%s: %s: %s", label, path, std::strerror(error), hint);
}

// The folder opened at `fd` belongs to this user and has none of the `open_bits` set.
bool folder_owned(int fd, const char* path, const char* label, mode_t open_bits, const char* hint) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        FailureSet("cannot examine %s%s: %s", label, path, std::strerror(errno));
        return false;
    }
    const unsigned mode = unsigned(st.st_mode & 07777);
    if (st.st_uid != geteuid())
        FailureSet("%s%s belongs to user %u, not to you: %s", label, path, unsigned(st.st_uid), hint);
    else if ((st.st_mode & open_bits) != 0 && open_bits == 077)
        FailureSet("%s%s is open to other users (mode %04o, not 0700): %s", label, path, mode, hint);
    else if ((st.st_mode & open_bits) != 0)
        FailureSet("%s%s may be written by other users (mode %04o): %s", label, path, mode, hint);
    else
        return true;
    return false;
}

// $XDG_RUNTIME_DIR/vantro. The runtime folder must be the user's own and written by no
// one else, or whoever may write it could swap vantro/ for a folder or link of theirs;
// vantro/ itself must be closed to everyone else, who could lock or replace the
// counters in it.
bool runtime_folder(const char* runtime, COUNTING_FOLDER* folder) {
    constexpr const char* LABEL = "the runtime folder ";
    OWNED_FD parent(open(runtime, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parent) {
        folder_refused(AT_FDCWD, runtime, runtime, LABEL, RUNTIME_HINT);
        return false;
    }
    if (!folder_owned(parent.get(), runtime, LABEL, 022, RUNTIME_HINT)) return false;
    folder->path = std::string(runtime) + "/vantro";
    const char* path = folder->path.c_str();
    if (mkdirat(parent.get(), "vantro", 0700) != 0 && errno != EEXIST) {
        FailureSet("cannot create the folder %s: %s", path, std::strerror(errno));
        return false;
    }
    folder->fd.reset(openat(parent.get(), "vantro", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder->fd) {
        folder_refused(parent.get(), "vantro", path, "", FOLDER_HINT);
        return false;
    }
    return folder_owned(folder->fd.get(), path, "", 077, FOLDER_HINT);
}

// The file in the configuration folder that names the fallback's folder: one per
// machine, where a home is shared between machines whose /tmp is not.
std::string fallback_record() {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::string name = "runtime.";
    for (const char* c = host; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.' ? *c : '_';
    return name;
}

// Sets the failure text of a fallback that cannot be had, with what the user can do.
bool fallback_refused(const char* what, const std::string& path, int error) {
    FailureSet("XDG_RUNTIME_DIR is not set, and %s %s: %s: set XDG_RUNTIME_DIR to a folder of your own", what,
               path.c_str(), std::strerror(error));
    return false;
}

// Without a runtime folder: /tmp/vantro-UID-XXXXXX, a folder of vantro's own making whose
// name no other user can know in advance, kept in the configuration folder for the
// windows that come after. A recorded name that is not such a folder of the user's own
// now (gone with /tmp at a reboot, or since made by someone who read it) is given up
// for a fresh one: no other user can claim the folder first or keep vantro from starting.
bool fallback_folder(COUNTING_FOLDER* folder) {
    const std::string config = ConfigFolderPath(), prefix = "/tmp/vantro-" + std::to_string(getuid()) + "-";
    if (config.empty()) {
        FailureSet("XDG_RUNTIME_DIR is not set, and neither XDG_CONFIG_HOME nor HOME is an absolute path to keep "
                   "a folder's name in: set XDG_RUNTIME_DIR to a folder of your own");
        return false;
    }
    const std::string record_path = config + "/" + fallback_record();
    if (!MakeFolders(config)) {
        const std::string why = DosQueryFailureText();
        FailureSet("XDG_RUNTIME_DIR is not set, and %s: set XDG_RUNTIME_DIR to a folder of your own", why.c_str());
        return false;
    }
    // Under its lock, so that windows starting together make one folder between them.
    OWNED_FD record(open(record_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st;
    if (!record) return fallback_refused("cannot open", record_path, errno);
    if (fstat(record.get(), &st) != 0) return fallback_refused("cannot examine", record_path, errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        if (!S_ISREG(st.st_mode))
            FailureSet("%s is %s, not a regular file: remove it", record_path.c_str(), FileKindText(st.st_mode));
        else
            FailureSet("%s belongs to user %u, not to you: remove it", record_path.c_str(), unsigned(st.st_uid));
        return false;
    }
    if (take_lock(record.get(), LOCK_EX) != 0) return fallback_refused("cannot lock", record_path, errno);
    char text[256];
    const ssize_t n = pread(record.get(), text, sizeof text - 1, 0);
    std::string named(text, n > 0 ? std::size_t(n) : 0);
    if (!named.empty() && named.back() == '\n') named.pop_back();
    if (named.size() > prefix.size() && named.compare(0, prefix.size(), prefix) == 0 &&
        named.find_first_of("/\n", prefix.size()) == std::string::npos) {
        folder->fd.reset(open(named.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        folder->path = named;
        if (folder->fd && fstat(folder->fd.get(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
            return true;
    }
    std::string made = prefix + "XXXXXX";
    if (!mkdtemp(made.data())) return fallback_refused("cannot create a folder in", "/tmp", errno);
    folder->path = made;
    folder->fd.reset(open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder->fd) return fallback_refused("cannot open", made, errno);
    // Made as the user's own, mode 0700; held to that all the same, as a /tmp without its
    // sticky bit would let another user swap it.
    if (!folder_owned(folder->fd.get(), made.c_str(), "", 077, FOLDER_HINT)) return false;
    made += '\n';
    if (ftruncate(record.get(), 0) != 0 || pwrite(record.get(), made.data(), made.size(), 0) != ssize_t(made.size())) {
        const int error = errno;
        rmdir(folder->path.c_str());
        return fallback_refused("cannot keep a folder's name in", record_path, error);
    }
    return true;
}

bool counting_folder(COUNTING_FOLDER* folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime_folder(runtime, folder);
    return fallback_folder(folder);
}

// Opens `name` in the folder without following a link; refuses, with the failure
// text set, what is no regular file of this user's that no one else may write, and
// (size > 0) one of another size: a mapping of a shorter file faults (SIGBUS) at the
// first touch past its end. O_NONBLOCK: a FIFO's open would wait for a partner.
int open_checked(const COUNTING_FOLDER& folder, const char* name, int flags, std::size_t size = 0) {
    const std::string path = folder.path + "/" + name;
    OWNED_FD fd(openat(folder.fd.get(), name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st;
    if (!fd && errno == ELOOP)
        FailureSet("%s is a symbolic link, not a regular file: remove it", path.c_str());
    else if (!fd)
        FailureSet("cannot open %s: %s", path.c_str(), std::strerror(errno));
    else if (fstat(fd.get(), &st) != 0)
        FailureSet("cannot examine %s: %s", path.c_str(), std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        FailureSet("%s is %s, not a regular file: remove it", path.c_str(), FileKindText(st.st_mode));
    else if (st.st_uid != geteuid())
        FailureSet("%s belongs to user %u, not to you: remove it", path.c_str(), unsigned(st.st_uid));
    else if ((st.st_mode & 022) != 0)
        FailureSet("%s may be written by other users (mode %04o): remove it", path.c_str(), unsigned(st.st_mode & 07777));
    else if (size > 0 && std::size_t(st.st_size) != size)
        FailureSet("%s holds %lld bytes, not %zu", path.c_str(), static_cast<long long>(st.st_size), size);
    else
        return fd.release();
    return -1;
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

// Out of a cpu quota where it may (a probe the quota holds is no evidence about its
// processor), a session of its own (out of reach of the terminal's signals too), then
// the group.
COUNTING_GROUP place_group(bool move) {
    if (!move) return CG_NOT_MOVED;
    DosLeaveCpuQuota("");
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
void close_all_but(int keep1, int keep2, int keep3) {
    if (DIR* fds = opendir("/proc/self/fd")) {
        int own = dirfd(fds);
        while (dirent* entry = readdir(fds)) {
            int fd = std::atoi(entry->d_name);
            if (fd > 2 && fd != own && fd != keep1 && fd != keep2 && fd != keep3) close(fd);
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

// `users_fd`: a description of the users' lock of its own, not the window's.
[[noreturn]] void counting_child(int counters_fd, int start_fd, int users_fd, std::size_t size, PFNCOUNTING proc,
                                bool move) {
    close_all_but(counters_fd, start_fd, users_fd);
    // A test's injected thread-creation failures are meant for the window's workers;
    // those of the counting threads' other calls stay.
    PlatformFail(OP_DOSCREATETHREAD, 0);
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, counters_fd, 0);
    if (base == MAP_FAILED || take_lock(counters_fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    static_cast<COUNTING_HEADER*>(base)->pid.store(getpid());
    prctl(PR_SET_NAME, COUNTING_PROCESS_NAME);
    set_process_title(COUNTING_PROCESS_NAME);
    proc(static_cast<BYTE*>(base) + COUNTING_HEADER_BYTES, place_group(move));
    // Started, and what `proc` found is stored: windows may attach and read it. From
    // here on nothing of the window's is kept, its error output neither.
    close(start_fd);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 2), close(null);
    // Not at the idle class: this thread must get to run once the last window is gone.
    take_lock(users_fd, LOCK_EX);
    // Ended for every window from here on, though the counting threads, at the lowest
    // weight, may take a while to be scheduled for their own ends on a busy machine.
    flock(counters_fd, LOCK_UN);
    _exit(0);
}

// A live counting process's counters, only in a file of the user's own of the
// record's size: one that another user could write or shorten is never mapped.
bool attach_counters(const COUNTING_FOLDER& folder, const std::string& name, std::size_t size) {
    OWNED_FD fd(open_checked(folder, name.c_str(), O_RDONLY, size));
    if (!fd || !counter_alive(fd.get())) return false;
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
bool fork_counter(const COUNTING_FOLDER& folder, const std::string& suffix, std::size_t size, PFNCOUNTING proc,
                  OWNED_FD start) {
    const int dir = folder.fd.get();
    const std::string name = "counters" + suffix, path = folder.path + "/" + name;
    // Made under the start-up lock, so no other window uses the same name meanwhile; one
    // left by a window killed here is made anew.
    const std::string temp = name + "." + std::to_string(getpid());
    const std::string temp_path = folder.path + "/" + temp;
    unlinkat(dir, temp.c_str(), 0);
    OWNED_FD fd(openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        FailureSet("cannot create a file in %s: %s", folder.path.c_str(), std::strerror(errno));
        return false;
    }
    const auto fail = [&](const char* what, const std::string& file, int error) {
        FailureSet("cannot %s %s: %s", what, file.c_str(), std::strerror(error));
        unlinkat(dir, temp.c_str(), 0);
        return false;
    };
    // Every page reserved now: a sparse file on a full file system would fault (SIGBUS)
    // at the first touch of its mapping instead.
    if (int error = posix_fallocate(fd.get(), 0, off_t(size))) {
        FailureSet("cannot reserve %zu bytes for %s: %s", size, path.c_str(), std::strerror(error));
        unlinkat(dir, temp.c_str(), 0);
        return false;
    }
    // A description of its own, to test the child's lock on: the same file, found anew.
    OWNED_FD view(openat(dir, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat made, seen;
    if (!view) return fail("open", temp_path, errno);
    if (fstat(fd.get(), &made) != 0 || fstat(view.get(), &seen) != 0 || made.st_ino != seen.st_ino ||
        made.st_dev != seen.st_dev)
        return fail("open", temp_path, EEXIST);
    OWNED_FD users(open_checked(folder, ("users" + suffix).c_str(), O_RDWR));
    if (!users) return false;
    void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, view.get(), 0);
    if (base == MAP_FAILED) return fail("map", temp_path, errno);
    const bool move = !PlatformShouldFail(OP_COUNTING_ESCAPE);
    if (renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        FailureSet("cannot rename %s to %s: %s", temp_path.c_str(), path.c_str(), std::strerror(errno));
        unlinkat(dir, temp.c_str(), 0);
        munmap(base, size);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) counting_child(fd.get(), start.get(), users.get(), size, proc, move);
    if (pid < 0) {
        FailureSet("cannot start the counting process: fork: %s", std::strerror(errno));
        unlinkat(dir, name.c_str(), 0);
        munmap(base, size);
        return false;
    }
    // flock(2) locks belong to the open file description, not to a process: the child's
    // copy of `start` keeps the start-up lock after this copy is closed, until the child
    // has started and closes its own (or dies), so no other window starts a second one.
    fd.reset();
    start.reset();
    users.reset();
    // Returns once the child has started (or has died trying).
    if (OWNED_FD again(open_checked(folder, ("start" + suffix).c_str(), O_RDWR)); again)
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
    COUNTING_FOLDER folder;
    if (!counting_folder(&folder)) return 1;
    const std::size_t size = COUNTING_HEADER_BYTES + bytes;
    const std::string suffix = "-" + std::to_string(size);  // another layout, another counter
    const std::string users_name = "users" + suffix, start_name = "start" + suffix;
    OWNED_FD users(open_checked(folder, users_name.c_str(), O_RDWR | O_CREAT));
    if (!users) return 1;
    OWNED_FD start(open_checked(folder, start_name.c_str(), O_RDWR | O_CREAT));
    if (!start || !lock_file(start.get(), LOCK_EX, folder.path + "/" + start_name)) return 1;
    // Waits out a counting process that is ending: it holds the users' lock exclusively.
    if (!lock_file(users.get(), LOCK_SH, folder.path + "/" + users_name)) return 1;
    if (!attach_counters(folder, "counters" + suffix, size) && !fork_counter(folder, suffix, size, proc, std::move(start)))
        return 1;
    FailureClear();  // what attach_counters found wrong with a file replaced since
    attached.users = users.release();
    *counters = static_cast<const BYTE*>(attached.base) + COUNTING_HEADER_BYTES;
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
