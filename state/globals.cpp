#include "globals.h"

HWND hwndFrame;
HWND hwndWindow;
std::atomic<USHORT> running{1};
