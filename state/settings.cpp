#include "settings.h"

#include <atomic>
#include <cstring>

#include "view.h"

namespace {

// The record sits two bytes into a 4-aligned block, which puts `interval`
// (offset 30) on a 4-byte boundary, as an indivisible access needs.
struct alignas(4) SETTINGS_BLOCK {
    USHORT lead;
    INITDATA record;
};
static_assert((offsetof(SETTINGS_BLOCK, record) + offsetof(INITDATA, interval)) % 4 == 0);

SETTINGS_BLOCK block;

// The record's fields back to back: a change is told, and stored, field by field, the
// placement's too. A window that was not moved keeps its position and size out of the
// save although its flags or handle differ from the stored ones, so that another
// window's move stays.
struct FIELD {
    std::size_t offset, size;
};
constexpr std::size_t WP = offsetof(INITDATA, wp);
constexpr FIELD FIELDS[] = {
    {offsetof(INITDATA, background), sizeof(INITDATA::background)},
    {offsetof(INITDATA, line_color), sizeof(INITDATA::line_color)},
    {offsetof(INITDATA, smoothed), sizeof(INITDATA::smoothed)},
    {WP + offsetof(SWP, fs), sizeof(SWP::fs)},
    {WP + offsetof(SWP, cy), sizeof(SWP::cy)},
    {WP + offsetof(SWP, cx), sizeof(SWP::cx)},
    {WP + offsetof(SWP, y), sizeof(SWP::y)},
    {WP + offsetof(SWP, x), sizeof(SWP::x)},
    {WP + offsetof(SWP, hwndInsertBehind), sizeof(SWP::hwndInsertBehind)},
    {WP + offsetof(SWP, hwnd), sizeof(SWP::hwnd)},
    {offsetof(INITDATA, slide), sizeof(INITDATA::slide)},
    {offsetof(INITDATA, interval), sizeof(INITDATA::interval)},
};
constexpr bool CoversTheRecord() {
    std::size_t next = 0;
    for (const FIELD& f : FIELDS) {
        if (f.offset != next) return false;
        next += f.size;
    }
    return next == sizeof(INITDATA);
}
static_assert(CoversTheRecord());

// Marks every byte of each field in which `now` differs from `then`; true when any does.
bool MarkChangedFields(const INITDATA& now, const INITDATA& then, BYTE (&changed)[sizeof(INITDATA)]) {
    const auto* a = reinterpret_cast<const BYTE*>(&now);
    const auto* b = reinterpret_cast<const BYTE*>(&then);
    bool any = false;
    for (const FIELD& f : FIELDS) {
        const bool differs = std::memcmp(a + f.offset, b + f.offset, f.size) != 0;
        std::memset(changed + f.offset, differs, f.size);
        any |= differs;
    }
    return any;
}

std::atomic_ref<ULONG> IntervalRef() {
    auto* bytes = reinterpret_cast<BYTE*>(&block.record);
    return std::atomic_ref<ULONG>(*reinterpret_cast<ULONG*>(bytes + offsetof(INITDATA, interval)));
}

}  // namespace

INITDATA& init = block.record;
INITDATA saveinit;

bool LoadSettings(HAB hab, USHORT& i) {
    // One byte more than the record, so a longer entry shows as well as a shorter one.
    // Only a full record is used: a short one would leave zeros behind it (a line the
    // colour of the background, an interval of 0), and any other size is not ours.
    BYTE entry[sizeof(INITDATA) + 1];
    i = sizeof entry;
    const bool read = WinQueryProfileData(hab, PROFILE_APP, PROFILE_KEY, entry, &i);
    const bool refused = !read && DosQueryFailureText()[0] != '\0';
    if (read && i == sizeof(INITDATA)) {
        std::memcpy(&init, entry, sizeof(INITDATA));
    } else {
        init.background = CLR_WHITE;
        init.line_color = CLR_BLUE;
        init.wp.x = 100;
        init.wp.y = 100;
        init.wp.cx = 220;
        init.wp.cy = 400;
        init.interval = 300;
        if (!refused) WinWriteProfileData(hab, PROFILE_APP, PROFILE_KEY, &init, sizeof(INITDATA));
    }
    std::memcpy(&saveinit, &init, sizeof(INITDATA));
    if (!refused) LoadView(hab);
    return !refused;
}

BOOL SaveSettings(HAB hab) {
    BYTE changed[sizeof(INITDATA)];
    const BOOL view_saved = SaveView(hab);
    if (!MarkChangedFields(init, saveinit, changed)) return view_saved;
    return WinMergeProfileData(hab, PROFILE_APP, PROFILE_KEY, &init, changed, sizeof(INITDATA)) && view_saved;
}

ULONG IntervalLoad() { return IntervalRef().load(std::memory_order_relaxed); }

void IntervalStore(ULONG msec) {
    IntervalRef().store(msec, std::memory_order_relaxed);
    DosPostWakeup();  // after the store: the sampler, woken, reads the new interval
}
