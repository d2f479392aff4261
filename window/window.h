// The client window: sample history, painting, commands and closing.
#pragma once

#include "platform.h"

MRESULT MyWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
