// Threads and time: Dos* operations over POSIX threads, Linux scheduling classes,
// processor affinity, CLOCK_MONOTONIC and the threads' scheduling statistics; the
// process's limit on open files.
// Not honoured: DosSetPrty for anything but the calling thread into the idle class,
// and its delta (SCHED_IDLE has one level); DosGetInfoSeg has no local record.
#include "platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "failure.h"
#include "injection.h"
#include "testing.h"

namespace {

std::atomic<TID> next_tid{1};

void* thread_start(void* arg) {
    // The procedure normally ends itself through DosExit(EXIT_THREAD, ...).
    reinterpret_cast<PFNTHREAD>(arg)();
    return nullptr;
}

GINFOSEG global_info;

// An absolute deadline, so a signal handler that interrupts the sleep neither ends it
// early nor stretches it.
void sleep_until(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::uint64_t nsecs_of(const timespec& t) { return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_nsec); }

std::uint64_t clock_nsecs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return nsecs_of(t);
}

// `msec` from now on CLOCK_MONOTONIC.
timespec deadline_after(ULONG msec) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(msec / 1000u);
    deadline.tv_nsec += long(msec % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// The one wake-up. Trivially destructible, so nothing is torn down at exit under a
// detached waiter that is still inside its wait.
struct WAKEUP {
    pthread_mutex_t mutex;
    pthread_cond_t cond;  // on CLOCK_MONOTONIC, like the deadlines
    bool posted;
};
WAKEUP& wakeup() {
    static WAKEUP w{PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false};
    static const bool on_monotonic_clock = [] {  // once, in place: a condition is never copied
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        const bool done = pthread_cond_init(&w.cond, &attr) == 0;
        pthread_condattr_destroy(&attr);
        return done;
    }();
    (void)on_monotonic_clock;
    return w;
}

}  // namespace

MSECS_COUNTER::operator ULONG() const {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds since boot, kept to their low 32 bits: wraps after 49.7 days.
    std::uint64_t ms = std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
    return ULONG(ms);
}

USHORT DosTmrQueryTime(std::uint64_t* nsecs) {
    timespec now;
    if (!nsecs || clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 1;
    *nsecs = nsecs_of(now);
    return 0;
}

USHORT DosCreateThread(PFNTHREAD proc, TID* ptid, BYTE* stack, std::size_t size) {
    if (PlatformShouldFail(OP_DOSCREATETHREAD)) return EAGAIN;
    pthread_attr_t attr;
    if (int error = pthread_attr_init(&attr)) return USHORT(error);
    // The caller's array is the whole stack (glibc keeps its descriptor at the top),
    // and nobody joins: the thread's end is its own business.
    int error = pthread_attr_setstack(&attr, stack, size);
    if (!error) error = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (!error) error = pthread_create(&thread, &attr, thread_start, reinterpret_cast<void*>(proc));
    pthread_attr_destroy(&attr);
    if (error) return USHORT(error);
    if (ptid) *ptid = next_tid.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

USHORT DosSetPrty(USHORT scope, USHORT prty_class, SHORT delta, TID tid) {
    if (PlatformShouldFail(OP_DOSSETPRTY)) return EPERM;
    // Only what vantro asks for: the calling thread into the idle class. SCHED_IDLE
    // has no levels, so any delta in -31..31 lands on the same, lowest one.
    if (scope != PRTYS_THREAD || tid != 0 || prty_class != PRTYC_IDLETIME) return EINVAL;
    if (delta < -31 || delta > 31) return EINVAL;
    sched_param param{};
    param.sched_priority = 0;
    if (int error = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param)) return USHORT(error);
    // The weight stays SCHED_IDLE's; nice 19 only files the thread's time under "nice",
    // where other monitors show it as the low-priority work it is. The default 50 us
    // of timer slack would make every timed wake-up late.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return 0;
}

void DosSleep(ULONG msec) {
    if (msec == 0) sched_yield();
    else sleep_until(deadline_after(msec));
}

void DosSleepUntil(std::uint64_t nsecs) {
    sleep_until(timespec{time_t(nsecs / 1'000'000'000u), long(nsecs % 1'000'000'000u)});
}

USHORT DosQueryThreadTimes(THREAD_TIMES* times) {
    // The thread's schedstat: time on the processor, time runnable on a run queue,
    // timeslices. One descriptor per thread, opened at its first call and kept.
    thread_local int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[96];
    ssize_t n = fd >= 0 ? pread(fd, text, sizeof text - 1, 0) : -1;
    if (n <= 0 || !times) return 1;
    text[n] = 0;
    unsigned long long field[3];
    const char* p = text;
    for (unsigned long long& f : field) {
        char* end = nullptr;
        f = std::strtoull(p, &end, 10);
        if (end == p) return 1;
        p = end;
    }
    *times = THREAD_TIMES{field[0], field[1], field[2]};
    return 0;
}

USHORT DosQueryTickGrid(std::uint64_t* period_ns, std::uint64_t* tick_ns) {
    // The coarse clock steps when the tick that keeps time runs, and all processors
    // tick together (unless booted with skew_tick). Its resolution is the period.
    timespec res;
    if (!period_ns || !tick_ns || clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return 1;
    const std::uint64_t period = nsecs_of(res);
    if (period < 100'000 || period > 100'000'000) return 1;  // not a tick: 100 us-100 ms
    // A step can come late, where the processor that keeps time woke from idle to
    // catch up, and be seen late, where this thread waits for its turn on a busy
    // machine (where it gets its turns at ticks, and so sees some steps on time); of
    // the steps seen, the earliest in the period is taken. Five, or at least two in 50
    // periods: 20 ms at idle, 200 ms where this thread gets little time.
    constexpr int STEPS = 5;
    std::uint64_t first = 0, earliest = 0;
    std::int64_t least = 0;  // the earliest step's offset from the first's place in the period
    std::uint64_t coarse = clock_nsecs(CLOCK_MONOTONIC_COARSE);
    const std::uint64_t give_up = clock_nsecs(CLOCK_MONOTONIC) + 50 * period;
    for (int steps = 0; steps < STEPS;) {
        std::uint64_t now = clock_nsecs(CLOCK_MONOTONIC);
        if (now > give_up) {
            if (steps < 2) return 1;
            break;
        }
        std::uint64_t c = clock_nsecs(CLOCK_MONOTONIC_COARSE);
        if (c == coarse) continue;
        coarse = c;
        if (steps++ == 0) first = earliest = now;
        auto offset = std::int64_t((now - first) % period);
        if (offset >= std::int64_t(period / 2)) offset -= std::int64_t(period);
        if (offset < least) least = offset, earliest = now;
    }
    *period_ns = period;
    *tick_ns = earliest;
    return 0;
}

std::uint64_t DosQuerySchedulerSlice() {
    // Where the kernel shows it (debugfs, mostly to root only); else its default,
    // 0.75 ms times 1 + log2 of the processors online, counted up to 8.
    if (FILE* file = std::fopen("/sys/kernel/debug/sched/base_slice_ns", "re")) {
        unsigned long long slice = 0;
        bool read = std::fscanf(file, "%llu", &slice) == 1;
        std::fclose(file);
        if (read && slice > 0) return slice;
    }
    ULONG online = DosQueryOnlineProcessors();
    std::uint64_t factor = 1;
    for (ULONG n = online < 8 ? online : 8; n > 1; n /= 2) ++factor;
    return 750'000 * factor;
}

ULONG DosQueryCurrentProcessor() {
    int cpu = sched_getcpu();  // through the vDSO: no system call
    return cpu < 0 ? 0 : ULONG(cpu);
}

ULONG DosQueryOnlineProcessors() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? ULONG(n) : 1;
}

USHORT DosWaitWakeup(ULONG msec) {
    WAKEUP& w = wakeup();
    const timespec deadline = deadline_after(msec);  // absolute: signals and spurious wakes keep it
    pthread_mutex_lock(&w.mutex);
    int rc = 0;
    while (!w.posted && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&w.cond, &w.mutex, &deadline);
    const bool woken = w.posted;
    w.posted = false;
    pthread_mutex_unlock(&w.mutex);
    return woken ? 0 : ERROR_TIMEOUT;
}

void DosPostWakeup() {
    WAKEUP& w = wakeup();
    pthread_mutex_lock(&w.mutex);
    w.posted = true;
    pthread_cond_signal(&w.cond);
    pthread_mutex_unlock(&w.mutex);
}

USHORT DosGetInfoSeg(GINFOSEG** global, LINFOSEG** local) {
    if (PlatformShouldFail(OP_DOSGETINFOSEG)) return 1;
    if (!global) return 1;
    *global = &global_info;
    if (local) *local = nullptr;  // no per-process record on this platform
    return 0;
}

void DosExit(USHORT action, USHORT result) {
    if (action == EXIT_PROCESS) {
        // At once: the workers are not joined and no static destructor runs under
        // them; only what the program wrote to stdio is kept.
        PlatformExiting();
        std::fflush(nullptr);
        _exit(result);
    }
    pthread_exit(nullptr);
}

USHORT DosSetMaxFH(USHORT handles) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;  // no limit to be seen
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < handles) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < handles) {
            FailureSet("cannot have %u files open: ulimit -n allows %llu: raise it", unsigned(handles),
                       static_cast<unsigned long long>(limit.rlim_max));
            return EMFILE;
        }
        limit.rlim_cur = handles;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            FailureSet("cannot have %u files open: setrlimit: %s", unsigned(handles), std::strerror(errno));
            return USHORT(errno);
        }
    }
    return 0;
}

ULONG DosQueryProcessors(USHORT* cpus, ULONG max) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set)) return 0;
    ULONG count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        if (cpus && count < max) cpus[count] = USHORT(cpu);
        ++count;
    }
    return count;
}

USHORT DosAllowAllProcessors() {
    if (PlatformShouldFail(OP_DOSALLOWALLPROCESSORS)) return EPERM;
    // Every id: the kernel keeps those of the cpuset that are online.
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
    return USHORT(pthread_setaffinity_np(pthread_self(), sizeof set, &set));
}

USHORT DosBindThread(USHORT cpu) {
    if (cpu >= CPU_SETSIZE) return EINVAL;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return USHORT(pthread_setaffinity_np(pthread_self(), sizeof set, &set));
}
