/*
 * Keeps the client's view across runs, with a second copy of the last loaded or saved value
 * deciding whether a save writes.
 */
#include "view.h"

#include "settings.h"

USHORT client_view = VIEW_TOTAL;

namespace {
USHORT loaded_view = VIEW_TOTAL;
}  // namespace

void LoadView(HAB hab) {
    BYTE entry[sizeof(USHORT) + 1];  // one byte more, so a longer entry shows too
    USHORT size = sizeof entry;
    client_view = VIEW_TOTAL;
    if (WinQueryProfileData(hab, PROFILE_APP, PROFILE_VIEW_KEY, entry, &size) && size == sizeof(USHORT)) {
        USHORT stored = USHORT(entry[0] | (entry[1] << 8));
        if (stored == VIEW_PROCESSORS) client_view = VIEW_PROCESSORS;
    }
    // After a bad entry this holds VIEW_TOTAL, so an unchanged view leaves that entry unwritten.
    loaded_view = client_view;
}

BOOL SaveView(HAB hab) {
    if (client_view == loaded_view) return TRUE;
    const BYTE entry[sizeof(USHORT)] = {BYTE(client_view & 0xFF), BYTE(client_view >> 8)};
    if (!WinWriteProfileData(hab, PROFILE_APP, PROFILE_VIEW_KEY, entry, sizeof entry)) return FALSE;
    // Updated only after a successful write, so a later call retries a failed one.
    loaded_view = client_view;
    return TRUE;
}
