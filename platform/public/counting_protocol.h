// What vantro's windows and its counting process agree on beside the counters'
// layout (measure/counters.h): the process's name, where it competes for the
// processors, the weight it asks for, and the platform's header ahead of the counters. Fixed values: a window of one build may
// attach to a counting process that another copy of the same build started.
#pragma once

#include <cstddef>
#include <cstdint>

// The counting process's command name, as ps(1), top(1) and /proc/PID/comm show it.
inline constexpr char COUNTING_PROCESS_NAME[] = "vantro-counter";

// The platform's part of the counters file ahead of the record, bytes: the counting
// process's pid, with the record starting on a cache line of its own. The file is
// counters-N in the runtime folder's vantro/, N this plus the record's size.
inline constexpr std::size_t COUNTING_HEADER_BYTES = 64;

// The autogroup nice value the counting process asks for its own session's group:
// 19, the lowest weight the kernel gives a group.
inline constexpr char COUNTING_AUTOGROUP_NICE[] = "19";

// Where the counting process competes for the processors: the case found at its start.
// Stored in the shared counters, so the values are fixed.
enum COUNTING_GROUP : std::uint16_t {
    CG_UNKNOWN = 0,    // not yet known
    CG_AUTOGROUP = 1,  // root cpu group, autogroups on: a session of its own at autogroup nice 19
    CG_ROOT = 2,       // root cpu group, autogroups off: the idle class already yields to all work
    CG_CGROUP = 3,     // a cpu cgroup below the root: it stays in the cgroup it was started in
    CG_REFUSED = 4,    // as CG_AUTOGROUP, but the kernel refused nice 19 for a whole second
    CG_NOT_MOVED = 5,  // kept in the starting session and group (an injected failure)
};
inline constexpr std::uint16_t CG_COUNT = 6;
