#include "load.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

namespace {

using clock_type = std::chrono::steady_clock;

void Busy(std::stop_token stop, unsigned percent, unsigned slice_us, unsigned seed) {
    std::minstd_rand random(seed);
    // Microseconds of the whole cycle (default) or of its busy stretch (slice).
    const int middle = slice_us ? int(slice_us) : 10000;
    std::uniform_int_distribution<int> length_us(middle * 4 / 5, middle * 6 / 5);
    while (!stop.stop_requested()) {
        auto length = std::chrono::microseconds(length_us(random));
        auto start = clock_type::now();
        auto busy_until = start + (slice_us ? length : length * percent / 100);
        while (clock_type::now() < busy_until) {
            if (stop.stop_requested()) return;
        }
        if (percent < 100) std::this_thread::sleep_until(start + (slice_us ? length * 100 / percent : length));
    }
}

}  // namespace

void LOAD_GENERATOR::Start(unsigned threads, unsigned percent, unsigned slice_us) {
    Stop();
    if (percent == 0) return;
    for (unsigned k = 0; k < threads; ++k) workers.emplace_back(Busy, percent, slice_us, 7919u * (k + 1));
}

void LOAD_GENERATOR::Stop() {
    workers.clear();  // jthread: asks each to stop, then joins
}

namespace {

// A child that dies with the thread that forked it and takes every signal (the
// benchmarks block the ending ones for a thread of their own); 0 in the child.
pid_t ForkLoadProcess() {
    pid_t child = fork();
    if (child != 0) return child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    return 0;
}

[[noreturn]] void RunLoad(unsigned threads, unsigned percent, unsigned slice_us) {
    LOAD_GENERATOR generator;
    generator.Start(threads, percent, slice_us);
    for (;;) pause();
}

}  // namespace

pid_t StartLoadProcess(unsigned threads, unsigned percent, unsigned slice_us, bool own_session) {
    pid_t child = ForkLoadProcess();
    if (child != 0) return child;
    if (own_session) setsid();
    RunLoad(threads, percent, slice_us);
}

pid_t StartPinnedLoadProcess(int cpu, unsigned percent) {
    pid_t child = ForkLoadProcess();
    if (child != 0) return child;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one)) _exit(1);  // its thread inherits it
    RunLoad(1, percent, 0);
}

void StopLoadProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
