// What the client shows: the total graph, or one graph per processor. Kept in a
// profile entry of its own beside the settings record, which stays exactly as it is:
// an older build reads its record unchanged and never looks at this entry.
#pragma once

#include "platform.h"

inline constexpr const char* PROFILE_VIEW_KEY = "Processors_view";  // under PROFILE_APP

enum CLIENT_VIEW : USHORT {
    VIEW_TOTAL = 0,       // the default, and what a missing or bad entry means
    VIEW_PROCESSORS = 1,  // a graph per processor beside the total
};

// The view in force, window thread only; stored as 2 bytes, little-endian.
extern USHORT client_view;

// Reads the entry: exactly 2 bytes holding VIEW_TOTAL or VIEW_PROCESSORS, else (missing,
// short, long, another value) VIEW_TOTAL. Writes nothing.
void LoadView(HAB hab);
// Writes the entry when the view differs from the one loaded; TRUE when written or
// unchanged, FALSE when the write failed (DosQueryFailureText says why).
BOOL SaveView(HAB hab);
