// Data shared by the window thread and the workers.
#pragma once

#include <atomic>

#include "platform.h"

// Written by start-up before any worker exists, never changed afterwards.
extern HWND hwndFrame;
extern HWND hwndWindow;

// 1 while the program runs; cleared once by the client's close handling. Read by
// the workers at every turn, so it is never cached in a local.
extern std::atomic<USHORT> running;
