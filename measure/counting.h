// The counting process's half of the measurement (counting.cpp), which the platform
// runs in that process once it has forked it and placed it (platform/process.cpp).
// It writes the shared record, counters.h; the window's half is watch.h.
#pragma once

#include "platform.h"

// The counting process's work: one thread per processor it may run on, bound there at
// the idle class, and one that starts threads for processors that come online later;
// returns once they start. `counters` is the zeroed, writable COUNTERS.
void CountingMain(void* counters, COUNTING_GROUP group);
