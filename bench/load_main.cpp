// Command-line front of the load generator, for watching the monitor by hand:
//   load THREADS PERCENT [SECONDS=60] [SLICE_MS]   SLICE_MS: busy stretches of about that
//                                                  long, instead of 8-12 ms cycles
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "load.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: load THREADS PERCENT [SECONDS] [SLICE_MS]\n");
        return 2;
    }
    unsigned threads = unsigned(std::strtoul(argv[1], nullptr, 10));
    unsigned percent = unsigned(std::strtoul(argv[2], nullptr, 10));
    unsigned seconds = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : 60;
    unsigned slice_us = argc > 4 ? unsigned(std::strtod(argv[4], nullptr) * 1000) : 0;
    if (percent > 100) percent = 100;
    LOAD_GENERATOR load;
    load.Start(threads, percent, slice_us);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}
