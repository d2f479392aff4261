// The load generator: K busy threads, each busy for P % of every cycle and asleep
// for the rest. By default cycles last 8-12 ms at random, so the load never runs in
// step with the kernel's 4 ms accounting tick (a fixed 10 ms cycle would alias with
// it); with a slice, each busy stretch lasts about that long (0.8-1.2 times) and the
// sleep after it is sized to keep P %.
#pragma once

#include <sys/types.h>

#include <thread>
#include <vector>

class LOAD_GENERATOR {
public:
    LOAD_GENERATOR() = default;
    LOAD_GENERATOR(const LOAD_GENERATOR&) = delete;
    LOAD_GENERATOR& operator=(const LOAD_GENERATOR&) = delete;
    ~LOAD_GENERATOR() { Stop(); }

    // Replaces any load running; slice_us 0: the 8-12 ms cycles.
    void Start(unsigned threads, unsigned percent, unsigned slice_us = 0);
    void Stop();

private:
    std::vector<std::jthread> workers;
};

// The same load in a child process, in this session or in a session of its own (as a
// build in a terminal is when vantro was started from the desktop); the child dies
// with the thread that started it. Returns its pid, or -1.
pid_t StartLoadProcess(unsigned threads, unsigned percent, unsigned slice_us, bool own_session);
// One thread busy for `percent` of the 8-12 ms cycles, bound to processor `cpu`.
pid_t StartPinnedLoadProcess(int cpu, unsigned percent);
void StopLoadProcess(pid_t pid);  // SIGKILL and reap
