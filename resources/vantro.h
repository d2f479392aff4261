// Resource, command, control and message ids shared by the resources and the code.
#pragma once

#include "platform.h"

#define ID_MONITOR 200       // menu, accelerator table and icon of the frame
#define IDD_INTERVAL 201     // the interval dialog's template
#define IDE_INTERVAL 210     // its entry field
#define ID_REFUSAL 211       // its line under the field: why a text was refused

#define IDM_BACKGROUND 250
#define IDM_GRAPHCOLOR 251
#define IDM_SMOOTHED 252
#define IDM_SLIDING 253
#define IDM_PROCESSORS 254  // one graph per processor, or the total alone
#define IDM_EXITPROGRAM 261
#define IDM_RESUME 262
#define IDM_OPTIONS 271
#define IDM_EXITMENU 272
#define IDM_INTERVAL 280

// The frame as start-up creates it: the client's window class, and the frame's parts
// (title bar, system menu, menu, sizing border, minimize and maximize buttons, task
// list, icon, accelerators); the menu, icon and accelerators are ID_MONITOR's.
inline constexpr const char* MONITOR_CLASS = "MonitorWindow";
inline constexpr ULONG MONITOR_FRAME_FLAGS = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                                             FCF_MAXBUTTON | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
static_assert(MONITOR_FRAME_FLAGS == 0xC83F);

// Private message to the client: low 16 bits of mp1 hold the usage, 0-100 percent.
inline constexpr USHORT WM_SAMPLE = WM_USER + 1;
// Private message to the client, once the counting has begun: low 16 bits of mp1 hold
// the COUNTING_GROUP found, where the counting competes for the processors.
inline constexpr USHORT WM_COUNTING = WM_USER + 2;
// Private message to the client: low 16 bits of mp1 are 1 when the counters have stood
// still long enough to call the counting stalled, 2 when the counting's cpu quota held
// its probes and the periods are dropped, 0 when samples come again.
inline constexpr USHORT WM_STALLED = WM_USER + 3;
inline constexpr USHORT HELD_STALLED = 1;
inline constexpr USHORT HELD_THROTTLED = 2;
