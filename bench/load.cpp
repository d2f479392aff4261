#include "load.h"

#include <chrono>
#include <random>

namespace {

using clock_type = std::chrono::steady_clock;

void Busy(std::stop_token stop, unsigned percent, unsigned seed) {
    std::minstd_rand random(seed);
    std::uniform_int_distribution<int> cycle_us(8000, 12000);
    while (!stop.stop_requested()) {
        auto cycle = std::chrono::microseconds(cycle_us(random));
        auto start = clock_type::now();
        auto busy_until = start + cycle * percent / 100;
        while (clock_type::now() < busy_until) {
            if (stop.stop_requested()) return;
        }
        if (percent < 100) std::this_thread::sleep_until(start + cycle);
    }
}

}  // namespace

void LOAD_GENERATOR::Start(unsigned threads, unsigned percent) {
    Stop();
    if (percent == 0) return;
    for (unsigned k = 0; k < threads; ++k) workers.emplace_back(Busy, percent, 7919u * (k + 1));
}

void LOAD_GENERATOR::Stop() {
    workers.clear();  // jthread: asks each to stop, then joins
}
