// The interval dialog.
#pragma once

#include "platform.h"

MRESULT EntryProc(HWND dialog, USHORT msg, MPARAM mp1, MPARAM mp2);
