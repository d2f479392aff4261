// The load generator: K busy threads, each busy for P % of every cycle and asleep
// for the rest. Cycles last 8-12 ms at random, so the load never runs in step with
// the kernel's 4 ms accounting tick (a fixed 10 ms cycle would alias with it).
#pragma once

#include <thread>
#include <vector>

class LOAD_GENERATOR {
public:
    LOAD_GENERATOR() = default;
    LOAD_GENERATOR(const LOAD_GENERATOR&) = delete;
    LOAD_GENERATOR& operator=(const LOAD_GENERATOR&) = delete;
    ~LOAD_GENERATOR() { Stop(); }

    void Start(unsigned threads, unsigned percent);  // replaces any load running
    void Stop();

private:
    std::vector<std::jthread> workers;
};
