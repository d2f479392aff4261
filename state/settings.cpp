#include "settings.h"

#include <atomic>
#include <cstring>

namespace {

// The record sits two bytes into a 4-aligned block, which puts `interval`
// (offset 30) on a 4-byte boundary, as an indivisible access needs.
struct alignas(4) SETTINGS_BLOCK {
    USHORT lead;
    INITDATA record;
};
static_assert((offsetof(SETTINGS_BLOCK, record) + offsetof(INITDATA, interval)) % 4 == 0);

SETTINGS_BLOCK block;

std::atomic_ref<ULONG> interval_ref() {
    auto* bytes = reinterpret_cast<BYTE*>(&block.record);
    return std::atomic_ref<ULONG>(*reinterpret_cast<ULONG*>(bytes + offsetof(INITDATA, interval)));
}

}  // namespace

INITDATA& init = block.record;
INITDATA saveinit;

void LoadSettings(HAB hab, USHORT& i) {
    i = sizeof(INITDATA);
    if (!WinQueryProfileData(hab, PROFILE_APP, PROFILE_KEY, &init, &i)) {
        init.background = CLR_WHITE;
        init.line_color = CLR_BLUE;
        init.wp.x = 100;
        init.wp.y = 100;
        init.wp.cx = 220;
        init.wp.cy = 400;
        init.interval = 300;
        WinWriteProfileData(hab, PROFILE_APP, PROFILE_KEY, &init, sizeof(INITDATA));
    }
    std::memcpy(&saveinit, &init, sizeof(INITDATA));
}

void SaveSettings(HAB hab) {
    if (std::memcmp(&init, &saveinit, sizeof(INITDATA)) != 0)
        WinWriteProfileData(hab, PROFILE_APP, PROFILE_KEY, &init, sizeof(INITDATA));
}

ULONG IntervalLoad() { return interval_ref().load(std::memory_order_relaxed); }

void IntervalStore(ULONG msec) { interval_ref().store(msec, std::memory_order_relaxed); }
