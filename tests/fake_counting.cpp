// A stand-in for the counting process, for the end-to-end scripts and the screenshots:
// publishes a counters record of PROCESSORS processors in this user's runtime folder, as
// the counting process does, so a window started after it attaches to it instead of
// counting. Each processor's busy share follows its own pattern: processor 3 at 100 %,
// every 64th from 63 on offline (not counted), the others a slow wave by id and time;
// or, with "quiet", processor 3 at 100 %, 9 at half, 13 offline and the others at 2-12 %;
// or, with "noisy", every processor at a random share each 10 ms. SIGUSR1 brings the
// offline ones online.
//   fake_counting PROCESSORS [SECONDS] [quiet|noisy]   runs SECONDS (default 600), or until killed
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "counters.h"

namespace {

bool quiet = false;
bool noisy = false;
volatile std::sig_atomic_t all_online = 0;  // SIGUSR1 sets it

int Share(unsigned cpu, double seconds) {
    static std::minstd_rand random;
    if (noisy) return int(random() % 101);
    if (cpu == 3) return 100;
    if (quiet) return cpu == 9 ? 50 : int(7 + 5 * std::sin(cpu * 1.7 + seconds * 2.3));
    return int(50 + 45 * std::sin(cpu * 0.35 + seconds * 0.8));
}

bool Offline(unsigned cpu) { return !all_online && (quiet ? cpu == 13 : cpu % 64 == 63); }

}  // namespace

int main(int argc, char** argv) {
    const unsigned n = argc > 1 ? unsigned(std::atoi(argv[1])) : 0;
    const double limit = argc > 2 ? std::atof(argv[2]) : 600;
    quiet = argc > 3 && std::string(argv[3]) == "quiet";
    noisy = argc > 3 && std::string(argv[3]) == "noisy";
    if (n == 0 || n > MAX_PROCESSORS) {
        std::fprintf(stderr, "usage: fake_counting PROCESSORS [SECONDS] [quiet|noisy]\n");
        return 2;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && runtime[0] == '/' ? std::string(runtime) + "/vantro"
                                                         : "/tmp/vantro-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    const std::size_t size = COUNTING_HEADER_BYTES + sizeof(COUNTERS);
    const std::string path = dir + "/counters-" + std::to_string(size);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    static_cast<std::atomic<std::int32_t>*>(base)->store(getpid());
    auto* counters = reinterpret_cast<COUNTERS*>(static_cast<char*>(base) + COUNTING_HEADER_BYTES);
    counters->group.store(CG_ROOT);
    counters->online.store(n);
    counters->processors.store(n);
    unsigned probing = 0;
    for (unsigned i = 0; i < n; ++i) {
        const bool on = !Offline(i);
        counters->count[i].on.store(on ? 1 : 0);
        probing += on;
    }
    counters->counting.store(probing);
    counters->state.store(COUNTING_ON);
    std::signal(SIGUSR1, [](int) { all_online = 1; });

    // 30 probes per processor every 10 ms, the busy ones as the pattern asks.
    constexpr unsigned PROBES = 30;
    const auto start = std::chrono::steady_clock::now();
    for (auto next = start;; next += std::chrono::milliseconds(10)) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > limit) break;
        if (all_online && counters->counting.load() != n) {
            for (unsigned i = 0; i < n; ++i) counters->count[i].on.store(1);
            counters->counting.store(n);
        }
        for (unsigned i = 0; i < n; ++i) {
            PROCESSOR_COUNT& c = counters->count[i];
            if (!c.on.load()) continue;
            const unsigned busy = unsigned(Share(i, seconds) * PROBES / 100);
            c.probes.fetch_add(PROBES);
            c.prompt.fetch_add(PROBES - busy, std::memory_order_release);
        }
        std::this_thread::sleep_until(next);
    }
    return 0;
}
