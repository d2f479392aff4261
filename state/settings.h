// The settings record and its profile entry: the whole of vantro's configuration.
#pragma once

#include <cstddef>

#include "platform.h"

// Stored as one 34-byte entry, little-endian, fields back to back.
#pragma pack(push, 1)
struct INITDATA {
    LONG background;   // colour index of the client
    LONG line_color;   // colour index of the graph and the caption
    USHORT smoothed;   // 0 = straight segments, else smoothed curve
    SWP wp;            // frame placement
    USHORT slide;      // 0 = jump back by a third when full, else slide by one
    ULONG interval;    // sampling interval, milliseconds
};
#pragma pack(pop)
static_assert(sizeof(INITDATA) == 34);
static_assert(offsetof(INITDATA, background) == 0 && offsetof(INITDATA, line_color) == 4);
static_assert(offsetof(INITDATA, smoothed) == 8 && offsetof(INITDATA, wp) == 10);
static_assert(offsetof(INITDATA, slide) == 28 && offsetof(INITDATA, interval) == 30);

extern INITDATA& init;    // the live settings
extern INITDATA saveinit;  // as loaded, for the change test at exit

inline constexpr const char* PROFILE_APP = "vantro";
inline constexpr const char* PROFILE_KEY = "Monitor_window_data";

// Reads the entry into `init`, or stores the defaults when it cannot be read or is not
// a full 34-byte record; then takes the snapshot, and reads the view's own entry
// (view.h). `i` is the size handed to and back from the profile query. False when the
// profile or its lock is refused, being no regular file (DosQueryFailureText says
// which): `init` then holds the defaults, and nothing is stored.
bool LoadSettings(HAB hab, USHORT& i);
// When any of the 34 bytes of `init` differs from the snapshot, writes the fields that
// differ over the entry as it is stored now: another instance's changes to the other
// fields since this one loaded stay; the view's entry is written when it changed. FALSE
// when a write failed (DosQueryFailureText says why); TRUE when written or unchanged.
BOOL SaveSettings(HAB hab);

// The interval's units, milliseconds. The caption and the dialog's field show an
// interval below MSEC_PER_SEC in milliseconds, below MSEC_PER_MIN in seconds, from
// there in minutes.
inline constexpr ULONG MSEC_PER_SEC = 1000;
inline constexpr ULONG MSEC_PER_MIN = 60000;

// `interval` is read by the sampler while the dialog may store it: both go through
// these, indivisibly. The window thread may read `init.interval` directly. A store
// wakes the sampler's wait between samples, so a new interval applies at once.
ULONG IntervalLoad();
void IntervalStore(ULONG msec);
