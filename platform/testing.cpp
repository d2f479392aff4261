// Injected failures for tests: a per-operation mask of the calls that are to fail,
// kept in atomics because thread creation and priority calls come from any thread.
#include "testing.h"

#include <atomic>

#include "injection.h"

namespace {
std::atomic<unsigned> fail_mask[OP_COUNT];
std::atomic<unsigned> call_count[OP_COUNT];
std::atomic<void (*)()> exit_hook{nullptr};
}  // namespace

void PlatformFail(PLATFORM_OP op, unsigned calls) {
    call_count[op].store(0);
    fail_mask[op].store(calls);
}

bool PlatformShouldFail(unsigned op) {
    unsigned k = call_count[op].fetch_add(1);
    return k < 32 && (fail_mask[op].load() >> k & 1u) != 0;
}

unsigned PlatformCalls(PLATFORM_OP op) { return call_count[op].load(); }

void PlatformAtExit(void (*hook)()) { exit_hook.store(hook); }

void PlatformExiting() {
    if (auto hook = exit_hook.load()) hook();
}
