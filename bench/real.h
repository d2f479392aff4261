// The real program as a user runs it, for the benchmarks: its windows on a private X
// server, a session bus when there is none, a profile of their own each, and every
// process started here (and whatever those started) ended on every way out: a normal
// exit, std::exit, SIGINT, SIGTERM or SIGHUP; each direct child also dies with this one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// Call first in main, before any thread starts: takes the signals above to a thread
// of its own that ends everything, and adopts orphaned descendants (a daemon that forks
// away) so that they are found and ended too.
void RealSetUp();
// The build folder this benchmark belongs to: its own folder's parent.
std::string BuildFolder();
std::string SourceFolder();
// A fresh folder of mode 0700 under /tmp, removed at the end.
std::string TempFolder(const char* tag);
// Starts argv[0] from PATH with the environment changes "NAME=value" ("NAME=" unsets),
// standard input and output from the descriptors given (-1: /dev/null and inherited);
// quiet: its error output to /dev/null (a bus's notes on every activation).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd = -1,
            int out_fd = -1, bool quiet = false);
// Xvfb on a free display; sets DISPLAY. A session bus unless one is set; sets its
// address. Both false with a message when they cannot be had.
bool StartDisplay();
bool StartBus();
// The interval in the profile of XDG_CONFIG_HOME=config, through tests/profile_set.
bool WriteInterval(const std::string& config, unsigned interval_ms);
// A window of `binary` with its own config folder in the runtime folder given; with
// accessibility on when asked, so that its chart can be read over AT-SPI.
pid_t StartVantro(const std::string& binary, const std::string& config, const std::string& runtime,
                  bool accessible);
// A window of a binary measured and the counting process it started.
struct RUNNING_VANTRO {
    pid_t window = -1, counter = -1;
};
// A window of `binary` at `interval_ms`, with its own config and runtime folders and
// accessibility off, and its counting process, waited for up to 30 s; then `settle_s`
// seconds for them to settle. Ends the benchmark with a message where either cannot
// be had.
RUNNING_VANTRO StartMeasured(const std::string& binary, unsigned interval_ms, double settle_s);
// The window, then its counting process, which ends itself within a second of its last
// window.
void EndMeasured(const RUNNING_VANTRO& running);
// One repeat's order of the cases of an A/B comparison: -1 (without vantro), then each
// of `binaries` by index; backward on odd repeats, so that a drift in the machine's
// load falls on every case alike.
std::vector<int> TurnedOrder(std::size_t binaries, int repeat);
// The counting process a window started (its child named COUNTING_PROCESS_NAME); waits up
// to `seconds`; -1 when there is none.
pid_t CounterOf(pid_t window, double seconds);
// The counting process's shared record of `record_bytes` (measure/counters.h's COUNTERS)
// in a window's runtime folder, mapped read-only while this lives; As() is null when
// there is no counters file of that record.
class MAPPED_RECORD {
public:
    MAPPED_RECORD(const std::string& runtime, std::size_t record_bytes);
    ~MAPPED_RECORD();
    MAPPED_RECORD(const MAPPED_RECORD&) = delete;
    MAPPED_RECORD& operator=(const MAPPED_RECORD&) = delete;
    template <class RECORD> const RECORD* As() const { return static_cast<const RECORD*>(record); }

private:
    void* base = nullptr;
    std::size_t size = 0;
    const void* record = nullptr;
};
// SIGTERM, then SIGKILL after `seconds`; reaps it if it is a child.
void EndProcess(pid_t pid, double seconds = 2.0);
bool Alive(pid_t pid);  // and not a zombie
// The binaries named on the command line after the options (argv[first] on), the
// build's own vantro when none is; empty when one is not an executable file, having
// said which.
std::vector<std::string> BinariesToMeasure(int argc, char** argv, int first);
double Now();           // CLOCK_MONOTONIC seconds, as the AT-SPI reader prints them
void SleepUntil(double t);
void SleepFor(double seconds);
double Median(std::vector<double> values);
