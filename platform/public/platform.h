// The operating-system and window-system operations vantro calls, by their names,
// with the types, ids and flags beside them. Qt and POSIX stay behind this header.
//
// vantro's own additions carry the same prefixes, so that a caller reads alike; they
// are there because this program needs what the operations it follows leave out:
//   DosStartCounting, DosWaitCounting, DosStopCounting  one counting process per user,
//                           shared by every window and ended with the last of them
//   DosQueryCountingGroup   where that process competes for the processors
//   DosLeaveCpuQuota, DosQueryThrottling  a cpu quota above that process, which stops
//                           its probes with the group's work: left where the system
//                           allows, else watched, so no held probe reads as work
//   DosAllowAllProcessors   the counting covers the cpuset, not an inherited affinity
//   WinMergeProfileData     writes only the changed bytes, so two copies that save at
//                           once keep each other's changes
//   WinSetWindowToolTip     the graph's tip, and what assistive tools read of it
//   WinInvalidateDescription  those texts made only when someone may see them, by
//                           WM_DESCRIBE, not at every sample nobody reads
//   WinFitWindowPos         where a placement would put the frame, so that one the
//                           program fitted to the screens is not taken for the user's
//   WinSetMenuItemAttr      the menu shows the toggles' state: a check mark while on
//   WinPopupMenu            the frame's commands again as a context menu, where the
//                           desktop's users look for them first
//   WinSetAccessibleCells   the per-processor view's cells, each one a chart for
//                           assistive tools, inside one group
//   GpiDrawShades           the heat map: a block of shades in one call, where a
//                           rectangle each would cost a paint of tens of thousands
//   DosExitList             as given here: run at every ending, a signal, the session
//                           manager and the lost display among them
// The headers in platform/ outside public/ are the platform's own (the build gives
// them to no other folder); their functions are MixedCase without a prefix
// (WindowSend, QueueStep), and each file's helpers snake_case, so a reader of a
// platform file tells at once the operation from the helper that carries it out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "counting_protocol.h"

// ---------------------------------------------------------------- scalar types

using BYTE = std::uint8_t;
using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Handles. Window handles are 32-bit values handed out in creation order, so the
// same program gets the same values run after run (they are stored in the profile).
using HAB = ULONG;      // connection to the window system
using HMQ = ULONG;      // the window thread's message queue
using HWND = ULONG;     // a window; 0 = none
using HMODULE = ULONG;  // 0 = the executable itself
using HRGN = ULONG;     // 0 = the whole window
using TID = USHORT;
struct PRESENTATION_SPACE;
using HPS = PRESENTATION_SPACE*;

inline constexpr HWND HWND_DESKTOP = 1;
inline constexpr HWND HWND_TOP = 3;

// Message parameters: wide enough for a pointer, read back by 16-bit halves.
using MPARAM = std::uintptr_t;
using MRESULT = std::uintptr_t;
inline constexpr MPARAM MPVOID = 0;
constexpr MPARAM MPFROMSHORT(USHORT s) { return s; }
constexpr MPARAM MPFROM2SHORT(USHORT lo, USHORT hi) { return MPARAM(lo) | (MPARAM(hi) << 16); }
constexpr USHORT SHORT1FROMMP(MPARAM mp) { return USHORT(mp & 0xFFFF); }
constexpr USHORT SHORT2FROMMP(MPARAM mp) { return USHORT((mp >> 16) & 0xFFFF); }

using PFNWP = MRESULT (*)(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
using PFNTHREAD = void (*)();

// ---------------------------------------------------------------- records

struct POINTL {
    LONG x;
    LONG y;
};

// Bottom-left origin, y upwards; xRight and yTop lie just outside the rectangle.
struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};

struct QMSG {
    HWND hwnd;
    USHORT msg;
    MPARAM mp1;
    MPARAM mp2;
};

// Window placement as stored in the profile: 18 bytes, little-endian, no gaps.
#pragma pack(push, 1)
struct SWP {
    USHORT fs;              // SWP_* flags as reported
    SHORT cy;               // height, pixels
    SHORT cx;               // width, pixels
    SHORT y;                // bottom edge, desktop coordinates from the bottom-left
    SHORT x;                // left edge
    ULONG hwndInsertBehind;
    ULONG hwnd;
};
#pragma pack(pop)
static_assert(sizeof(SWP) == 18);
static_assert(offsetof(SWP, fs) == 0 && offsetof(SWP, cy) == 2 && offsetof(SWP, cx) == 4);
static_assert(offsetof(SWP, y) == 6 && offsetof(SWP, x) == 8);
static_assert(offsetof(SWP, hwndInsertBehind) == 10 && offsetof(SWP, hwnd) == 14);

// ---------------------------------------------------------------- ids and flags

inline constexpr USHORT WM_CREATE = 0x0001;   // to a new client, before WinCreateStdWindow returns
inline constexpr USHORT WM_COMMAND = 0x0020;  // mp1 low 16 bits: command id
inline constexpr USHORT WM_PAINT = 0x0023;
inline constexpr USHORT WM_CLOSE = 0x0029;
inline constexpr USHORT WM_QUIT = 0x002A;
inline constexpr USHORT WM_INITDLG = 0x003B;
// To a client on a right-click or the menu key: mp1 the point in the
// client's pixels from its bottom-left (x low, y high 16 bits), mp2 low 16 bits 1 when
// it came from the keyboard.
inline constexpr USHORT WM_CONTEXTMENU = 0x0093;
// Sent to the client when the pointer moves over it, and just before its tip is shown:
// mp1 holds x in its low 16 bits and y in its high 16 bits, client pixels from the
// bottom-left corner.
inline constexpr USHORT WM_MOUSEMOVE = 0x0070;
// Sent to the client for a key pressed while it has the keyboard focus and no
// accelerator took it: mp1's low 16 bits hold KC_ flags; mp2 the character in its low
// 16 bits (0 for none) and, with KC_VIRTUALKEY, a VK_ code in its high 16 bits. A
// procedure that used the key returns TRUE; otherwise the toolkit handles it.
inline constexpr USHORT WM_CHAR = 0x007A;
// Sent to a client whose description is out of date (WinInvalidateDescription), when
// it may be seen: its procedure sets its tip and cells as they are now.
inline constexpr USHORT WM_DESCRIBE = 0x0F00;
inline constexpr USHORT WM_USER = 0x1000;

// Colour indices of the default logical colour table.
inline constexpr LONG CLR_WHITE = -2;
inline constexpr LONG CLR_BLACK = -1;
inline constexpr LONG CLR_BACKGROUND = 0;
inline constexpr LONG CLR_BLUE = 1;
inline constexpr LONG CLR_RED = 2;
inline constexpr LONG CLR_PINK = 3;
inline constexpr LONG CLR_GREEN = 4;
inline constexpr LONG CLR_CYAN = 5;
inline constexpr LONG CLR_YELLOW = 6;
inline constexpr LONG CLR_NEUTRAL = 7;
inline constexpr LONG CLR_DARKGRAY = 8;
inline constexpr LONG CLR_DARKBLUE = 9;
inline constexpr LONG CLR_DARKRED = 10;
inline constexpr LONG CLR_DARKPINK = 11;
inline constexpr LONG CLR_DARKGREEN = 12;
inline constexpr LONG CLR_DARKCYAN = 13;
inline constexpr LONG CLR_BROWN = 14;
inline constexpr LONG CLR_PALEGRAY = 15;

// Frame creation flags.
inline constexpr ULONG FCF_TITLEBAR = 0x0001;
inline constexpr ULONG FCF_SYSMENU = 0x0002;
inline constexpr ULONG FCF_MENU = 0x0004;
inline constexpr ULONG FCF_SIZEBORDER = 0x0008;
inline constexpr ULONG FCF_MINBUTTON = 0x0010;
inline constexpr ULONG FCF_MAXBUTTON = 0x0020;
inline constexpr ULONG FCF_TASKLIST = 0x0800;
inline constexpr ULONG FCF_ICON = 0x4000;
inline constexpr ULONG FCF_ACCELTABLE = 0x8000;

// Window placement flags.
inline constexpr USHORT SWP_SIZE = 0x0001;
inline constexpr USHORT SWP_MOVE = 0x0002;
inline constexpr USHORT SWP_ZORDER = 0x0004;
inline constexpr USHORT SWP_SHOW = 0x0008;
inline constexpr USHORT SWP_HIDE = 0x0010;
inline constexpr USHORT SWP_ACTIVATE = 0x0080;
inline constexpr USHORT SWP_MINIMIZE = 0x0400;
inline constexpr USHORT SWP_MAXIMIZE = 0x0800;

inline constexpr ULONG CS_SIZEREDRAW = 0x0004;  // resize repaints the whole client

// WM_CHAR's flags and virtual keys.
inline constexpr USHORT KC_CHAR = 0x0001;
inline constexpr USHORT KC_VIRTUALKEY = 0x0002;
inline constexpr USHORT VK_NEWLINE = 0x08;  // Enter
inline constexpr USHORT VK_ESC = 0x0F;
inline constexpr USHORT VK_END = 0x13;
inline constexpr USHORT VK_HOME = 0x14;
inline constexpr USHORT VK_LEFT = 0x15;
inline constexpr USHORT VK_UP = 0x16;
inline constexpr USHORT VK_RIGHT = 0x17;
inline constexpr USHORT VK_DOWN = 0x18;
inline constexpr USHORT VK_ENTER = 0x1E;    // Enter on the keypad

inline constexpr USHORT DID_OK = 1;
inline constexpr USHORT DID_CANCEL = 2;
inline constexpr USHORT DID_ERROR = 0xFFFF;  // WinDlgBox: no dialog, or ended by WM_QUIT

inline constexpr USHORT PRTYS_THREAD = 2;
inline constexpr USHORT PRTYC_IDLETIME = 1;
inline constexpr USHORT EXIT_THREAD = 0;
inline constexpr USHORT EXIT_PROCESS = 1;

// ---------------------------------------------------------------- threads and time

// The global information record; `msecs` reads a free-running monotonic millisecond
// counter that wraps after 2^32 ms (49.7 days).
struct MSECS_COUNTER {
    operator ULONG() const;  // NOLINT: reads like the record's field
};
struct GINFOSEG {
    MSECS_COUNTER msecs;
};
struct LINFOSEG;

// The least stack worth handing DosCreateThread: glibc keeps the thread's descriptor
// and static TLS at the top of the caller's array, and under ThreadSanitizer its
// per-thread state alone takes about 900 KiB of it.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool THREAD_SANITIZER = true;
#else
inline constexpr bool THREAD_SANITIZER = false;
#endif
inline constexpr std::size_t THREAD_STACK_BYTES_PLAIN = 64 * 1024;
inline constexpr std::size_t THREAD_STACK_BYTES_TSAN = 2 * 1024 * 1024;
inline constexpr std::size_t THREAD_STACK_BYTES = THREAD_SANITIZER ? THREAD_STACK_BYTES_TSAN : THREAD_STACK_BYTES_PLAIN;

// Starts `proc` on the caller's stack [stack, stack + size); 0 = started, else the
// system's error number (EAGAIN: no more threads allowed).
USHORT DosCreateThread(PFNTHREAD proc, TID* ptid, BYTE* stack, std::size_t size);
// PRTYS_THREAD with tid 0: the calling thread. PRTYC_IDLETIME puts it in the idle class,
// where its processor time also counts as low-priority (nice) time and its timers
// fire without slack. 0 = done, else the system's error number.
USHORT DosSetPrty(USHORT scope, USHORT prty_class, SHORT delta, TID tid);
// Resumes after signals until the time has passed; 0 gives up the rest of the thread's
// turn on its processor to any other thread waiting there, and returns at once without.
void DosSleep(ULONG msec);
inline constexpr USHORT ERROR_TIMEOUT = 640;  // a wait whose time passed
// vantro's own addition: one wake-up for one waiting thread, so that a new
// setting cuts a wait short. DosWaitWakeup waits at most `msec` on the monotonic clock,
// through signals: 0 = woken by DosPostWakeup, ERROR_TIMEOUT = the time passed.
// DosPostWakeup, from any thread, wakes the waiter; with none waiting, the next wait
// takes the post at once. Posts do not add up: one wait takes them all.
USHORT DosWaitWakeup(ULONG msec);
void DosPostWakeup();
USHORT DosGetInfoSeg(GINFOSEG** global, LINFOSEG** local);
[[noreturn]] void DosExit(USHORT action, USHORT result);
// Lets the process have `handles` files open: the soft limit (ulimit -n) is raised
// to it where lower, up to the hard limit. 0 = done; else DosQueryFailureText says why.
USHORT DosSetMaxFH(USHORT handles);

// The exit list: routines run, the latest first, when the process ends other than by
// DosExit: when the toolkit ends it on losing the display (status 1), or when a second
// SIGTERM, SIGINT or SIGHUP arrives before the close the first asked for has ended
// the program (it then ends as that signal would: status 128 + its number). Each
// runs once then; they also run, and stay listed, when a session manager asks the
// program to save its state, so they must be safe to run more than once. They run on
// the window thread, or on the toolkit's thread that found the display gone, one at
// a time, and must ask nothing of the display. 0 = done.
using PFNEXITLIST = void (*)();
inline constexpr USHORT EXLST_ADD = 1;
inline constexpr USHORT EXLST_REMOVE = 2;
USHORT DosExitList(USHORT fn, PFNEXITLIST routine);

// Processors the process may run on; fills at most `max` ids, returns how many exist.
ULONG DosQueryProcessors(USHORT* cpus, ULONG max);
// Binds the calling thread to one processor; 0 = done, else the system's error number.
USHORT DosBindThread(USHORT cpu);
// vantro's own: lets the calling thread run on every processor its cpuset allows,
// whatever narrower affinity it inherited (taskset); threads it starts later inherit
// that. 0 = done, else the system's error number.
USHORT DosAllowAllProcessors();

// The monotonic clock in nanoseconds since boot, for rates over short periods; 0 = read.
USHORT DosTmrQueryTime(std::uint64_t* nsecs);

// vantro's own, for the counting threads' probes. Sleeps until the monotonic clock
// reads `nsecs` (an absolute time, as DosTmrQueryTime gives), through signals.
void DosSleepUntil(std::uint64_t nsecs);
// The calling thread's scheduling so far: nanoseconds on a processor, nanoseconds
// ready to run but waiting for one, and the times it was given one; 0 = read. Fails
// where the kernel keeps no scheduling statistics.
struct THREAD_TIMES {
    std::uint64_t run_ns;
    std::uint64_t waited_ns;
    std::uint64_t slices;
};
USHORT DosQueryThreadTimes(THREAD_TIMES* times);
// The scheduler's tick: its period and the monotonic time of one tick, in nanoseconds;
// 0 = found. Watches the clock for five ticks (20 ms at 250 Hz), up to 50 where this
// thread gets little time. Fails where the ticks cannot be seen.
USHORT DosQueryTickGrid(std::uint64_t* period_ns, std::uint64_t* tick_ns);
// The slice the scheduler gives a task of normal priority before another may have
// its turn, in nanoseconds.
std::uint64_t DosQuerySchedulerSlice();
// The processor the calling thread runs on now.
ULONG DosQueryCurrentProcessor();
// Processors online in the machine, whatever this process may run on.
ULONG DosQueryOnlineProcessors();

// ---------------------------------------------------------------- failures

// Why the calling thread's latest failed operation failed, as one line for the user
// without the program's name: what failed, the path or call, and the system's reason,
// such as "cannot create /run/user/1000/vantro: Read-only file system". Set by
// DosSetMaxFH, DosStartCounting, DosWaitCounting (the counting process's end),
// WinCreateStdWindow, WinWriteProfileData and WinMergeProfileData when they fail, and
// by WinQueryProfileData (see there); "" before any has.
const char* DosQueryFailureText();

// ---------------------------------------------------------------- the counting process
// The counting threads run in a process of their own, one per user, shared by every
// window: it publishes its counters in a shared mapping under
// $XDG_RUNTIME_DIR/vantro/ (else a folder /tmp/vantro-UID-XXXXXX of its own making,
// named in the configuration folder's runtime.HOST), each window holds a shared lock
// there, and the process ends once no window holds it, however the windows ended.
// What the two sides agree on (its name, its groups, its weight) is counting_protocol.h.

// The decision alone, from /proc/self/cgroup, the cpu controller on that path and
// /proc/sys/kernel/sched_autogroup_enabled, each read beneath `root` ("" = this
// machine): CG_AUTOGROUP, CG_ROOT or CG_CGROUP.
COUNTING_GROUP DosQueryCountingGroup(const char* root);

// For the counting process at its start, before it has threads. A cpu quota on its
// cgroup or one above it (v1 cpu.cfs_quota_us, v2 cpu.max; read beneath `root`, ""
// = this machine) stops its probes along with the group's work once the group has used
// up its share of a period, and a probe held so reads busy whatever its processor
// does. Moves the process to the group above the highest one with a quota: CQ_LEFT.
// Where the system refuses (another's group, a read-only cgroup file system as in
// containers, a quota on the root it sees) it stays, CQ_KEPT, and DosQueryThrottling
// tells when the quota held it. CQ_NONE: no quota above it.
enum COUNTING_QUOTA : USHORT { CQ_NONE = 0, CQ_LEFT = 1, CQ_KEPT = 2 };
COUNTING_QUOTA DosLeaveCpuQuota(const char* root);
// After CQ_KEPT: the periods in which the quota groups above the process were
// throttled so far, summed (their cpu.stat nr_throttled, which grows before the
// group's tasks may run again); 0 = read, else no quota is kept or a file could not
// be read. No allocation, about a microsecond: the counting threads call it often.
USHORT DosQueryThrottling(std::uint64_t* periods);

// Runs in the counting process, after its group placement: starts the counting in
// `counters` (zeroed, writable) and returns; the process then lives while windows do.
using PFNCOUNTING = void (*)(void* counters, COUNTING_GROUP group);

// Attaches to this user's live counting process, or starts one that runs `proc`, under
// a start-up lock so that windows starting together make one. Call it before any
// thread exists: it forks. A process it starts holds that lock until `proc` has
// returned, so the caller then finds whatever `proc` stored. *counters: `bytes`
// read-only bytes shared with it. 0 = done; else DosQueryFailureText says why (the
// runtime folder unsafe or not creatable, no space for the counters, fork refused).
USHORT DosStartCounting(PFNCOUNTING proc, std::size_t bytes, const void** counters);
// Waits at most `msec` for the counting process to end: 0 = it has ended (or none is
// attached), ERROR_TIMEOUT = it still runs. An end while attached is a failure, and
// DosQueryFailureText says how it ended (its status or signal, where this process
// started it).
USHORT DosWaitCounting(ULONG msec);
// Detaches this window; then waits at most `msec` for the counting process to end,
// which it does when no other window uses it. 0 = it has ended.
USHORT DosStopCounting(ULONG msec);

// ---------------------------------------------------------------- connection and queue

// The toolkit's own command-line options, which vantro passes on: at argv[k], how many
// arguments its option takes up (1, or 2 with its value apart: "-display :1", "-style
// Fusion"; "-style=Fusion" is 1); 0 when argv[k] is none of them, -1 when it is one
// whose value is missing. "-x" and "--x" are the same option.
int WinToolkitOption(int argc, char* const* argv, int k);
// Hands the toolkit its arguments before WinInitialize: argv[0] and the toolkit's
// options in order. The array and strings must outlive the connection.
void WinSetToolkitArguments(int argc, char** argv);
// Connects; 0 when it cannot. Where the toolkit finds no display, or one without a
// screen, the process ends here with status 1 and one line on standard
// error that names the cause. From here on, a toolkit thread that cannot be started
// ends the process with status 1 and one line on standard error that says so (the
// exit list run first, once the frame exists), instead of the toolkit waiting for it
// forever; so does a fatal error of the toolkit's, where it would abort. The toolkit's
// own warnings are not shown (unless QT_LOGGING_RULES is set), but for the one that
// says the display connection broke.
HAB WinInitialize(USHORT options);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, SHORT cmsg);  // cmsg 0 = default size
BOOL WinDestroyMsgQueue(HMQ hmq);

// ---------------------------------------------------------------- windows

BOOL WinRegisterClass(HAB hab, const char* class_name, PFNWP proc, ULONG style, USHORT cb_window_data);
// A frame made with FCF_TASKLIST is the program's window in the desktop's session:
// until it is destroyed, SIGTERM, SIGINT and SIGHUP (those not ignored at start), a
// session manager's quit and the destruction of its window by another client each
// post it WM_CLOSE; where those signals cannot be made to reach it (no pipe for them),
// no frame is made and DosQueryFailureText says why.
HWND WinCreateStdWindow(HWND parent, ULONG style, ULONG* create_flags, const char* client_class,
                        const char* title, ULONG client_style, HMODULE module, USHORT id, HWND* client);
// Desktop coordinates from the bottom-left of the primary screen; the frame is the
// top-level window without the window manager's decorations.
BOOL WinSetWindowPos(HWND hwnd, HWND behind, SHORT x, SHORT y, SHORT cx, SHORT cy, USHORT fs);
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp);
// vantro's own: changes x, y, cx and cy of `pswp` to the placement a WinSetWindowPos
// of them would give the frame now, fitted onto the screens as it fits every placement
// (with the window manager's decorations once it has framed it); on Wayland the
// position stays, as WinQueryWindowPos reports it. Tells an unmoved frame from a moved one.
BOOL WinFitWindowPos(HWND hwnd, SWP* pswp);
// A frame's restore placement, desktop coordinates as in SWP: where and how large it
// is when neither maximised nor minimised (the SHORT as a USHORT); 0 for other indices.
inline constexpr SHORT QWS_XRESTORE = -0x10;
inline constexpr SHORT QWS_YRESTORE = -0x11;
inline constexpr SHORT QWS_CXRESTORE = -0x12;
inline constexpr SHORT QWS_CYRESTORE = -0x13;
USHORT WinQueryWindowUShort(HWND hwnd, SHORT index);
BOOL WinDestroyWindow(HWND hwnd);
// HWND_DESKTOP's SV_CXSCREEN and SV_CYSCREEN: the primary screen's width and height,
// pixels; 0 without a connection.
inline constexpr LONG SV_CXSCREEN = 20;
inline constexpr LONG SV_CYSCREEN = 21;
LONG WinQuerySysValue(HWND desktop, LONG index);
MRESULT WinDefWindowProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);
// What a window shows now, for the pointer and for assistive tools: `tip` (UTF-8,
// lines split by '\n', up to TIP_TEXT_MAX bytes) appears while the pointer rests on the
// window, and a tip on screen takes the new text; assistive tools read `name` as the
// window's name, `tip` as its description and `value` (0-100) as its value, also in
// words ("37 %"), told as a change when it changes. On the graph the texts follow at
// most once per screen refresh and the changes told at most four times a second, the
// last one always (the value read is always the newest). TIP_NO_VALUE: there is none
// yet, and nothing is told.
inline constexpr LONG TIP_NO_VALUE = -1;
inline constexpr std::size_t TIP_TEXT_MAX = 511;
BOOL WinSetWindowToolTip(HWND hwnd, const char* name, const char* tip, LONG value);
// What the window tells (WinSetWindowToolTip, WinSetAccessibleCells) is out of date:
// WM_DESCRIBE is sent to it at once while its tip is on screen or an assistive tool
// is attached, else just before its tip shows or a tool reads it. FALSE without such
// a window.
BOOL WinInvalidateDescription(HWND hwnd);
// The window's cells for assistive tools: a group inside the window's chart (which
// stays as WinSetWindowToolTip describes it), with `name` and `description`, of
// `count` cells in order, each a chart with its name, its place in the window (pixels
// from the bottom-left), its value (0-100; TIP_NO_VALUE, or anything else, for none)
// and the text of that value. A cell without a value offers assistive tools none (not 0) and
// reads as unavailable; each name, with a value and without, is one object to them.
// `focused` is the cell that has the keyboard focus while the window has it (-1: none);
// it is told as a focus change when it is another, when the window gets the focus and
// when the cells shown change, and only its value changes are told, as the group's
// description, at most four times a second. Count 0: no group, and the chart is told
// focused if the window has the focus. FALSE without such a window.
struct ACCESSIBLE_CELL {
    RECTL rect;
    LONG value;
    char name[24];
    char text[24];
};
BOOL WinSetAccessibleCells(HWND hwnd, const char* name, const char* description, const ACCESSIBLE_CELL* cells,
                           ULONG count, LONG focused);

// ---------------------------------------------------------------- menus

inline constexpr USHORT MIA_CHECKED = 0x2000;  // a check mark beside the item
// The attributes in `mask` of the item `id` in the menu of the frame that holds `hwnd`
// (the frame itself or its client) set as in `attr`; shown wherever the item appears,
// and told to assistive tools as the item's checked state. FALSE without such an item.
BOOL WinSetMenuItemAttr(HWND hwnd, USHORT id, USHORT mask, USHORT attr);
// Opens, at (x, y) in `hwnd`'s pixels from its bottom-left, a context menu of every
// command of the menu of the frame that holds `hwnd`, submenu after submenu, the same
// items with the same texts, keys and marks; a choice reaches the client as from the
// menu bar. Returns at once; FALSE when the frame has no menu.
BOOL WinPopupMenu(HWND hwnd, SHORT x, SHORT y);

// ---------------------------------------------------------------- messages

BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND filter, USHORT first, USHORT last);  // FALSE for WM_QUIT
MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);
// From any thread; returns at once. FALSE when the queue is full or gone.
BOOL WinPostMsg(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------- painting

HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* update);
BOOL WinEndPaint(HPS hps);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect);
BOOL WinFillRect(HPS hps, const RECTL* rect, LONG color);
// WM_PAINT follows at most once per refresh of the screen (about 60 a second):
// invalidations in between fold into the next paint. The first after a pause is sent
// from inside this call, so invalidate once what the paint shows is in place.
BOOL WinInvalidateRegion(HWND hwnd, HRGN region, BOOL include_children);
BOOL GpiSetColor(HPS hps, LONG color);
BOOL GpiMove(HPS hps, const POINTL* point);
LONG GpiPolyLine(HPS hps, LONG count, const POINTL* points);
LONG GpiPolyFillet(HPS hps, LONG count, const POINTL* points);
LONG GpiCharStringAt(HPS hps, const POINTL* point, LONG count, const char* text);
// Text in a rectangle: `count` characters of `text` (-1: up to its end) placed by the
// DT_ flags in `rect`, in `fore` over the painting there (DT_ERASERECT: over `back`
// filled first). A text wider than the rectangle is drawn smaller, down to 6 pt, then
// cut with an ellipsis; one that would not fit its height even at 6 pt is not drawn.
// Returns the characters drawn, 0 for none. DT_QUERYEXTENT draws nothing: `rect`
// becomes the part of it the text would cover, whole pixels (unchanged when 0).
inline constexpr ULONG DT_LEFT = 0x0000;
inline constexpr ULONG DT_QUERYEXTENT = 0x0002;
inline constexpr ULONG DT_TOP = 0x0000;
inline constexpr ULONG DT_CENTER = 0x0100;
inline constexpr ULONG DT_RIGHT = 0x0200;
inline constexpr ULONG DT_VCENTER = 0x0400;
inline constexpr ULONG DT_BOTTOM = 0x0800;
inline constexpr ULONG DT_ERASERECT = 0x8000;
LONG WinDrawText(HPS hps, LONG count, const char* text, RECTL* rect, LONG fore, LONG back, ULONG flags);
// A block of `columns` x `rows` shades stretched over `rect`, row 0 at its top: each
// byte 0-100 draws that mix from colour `from` (0) to colour `to` (100), SHADE_MARKED
// draws colour `marked`, SHADE_CLEAR leaves what is there. FALSE outside a paint.
inline constexpr BYTE SHADE_MARKED = 254;
inline constexpr BYTE SHADE_CLEAR = 255;
BOOL GpiDrawShades(HPS hps, const RECTL* rect, LONG columns, LONG rows, const BYTE* shades, LONG from, LONG to,
                   LONG marked);

// ---------------------------------------------------------------- dialogs

USHORT WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE module, USHORT id, void* create_params);
BOOL WinDismissDlg(HWND dialog, USHORT result);
MRESULT WinDefDlgProc(HWND dialog, USHORT msg, MPARAM mp1, MPARAM mp2);
HWND WinWindowFromID(HWND parent, USHORT id);
SHORT WinQueryWindowText(HWND hwnd, SHORT cch, char* buffer);  // at most cch - 1 characters
// Characters in the window's text, all of them; 0 without such a window. Asked first,
// a reader tells a text that WinQueryWindowText would cut from one it gets whole.
LONG WinQueryWindowTextLength(HWND hwnd);
// A static text right after an entry field in the template describes that field: its
// text is the field's accessible description, and new words there are told to
// assistive tools as an alert.
BOOL WinSetDlgItemText(HWND dialog, USHORT id, const char* text);

// ---------------------------------------------------------------- profile

// The user profile: ${XDG_CONFIG_HOME:-$HOME/.config}/vantro/profile.ini. A file that
// cannot be parsed is set aside at the next write as profile.ini.bad, then .bad.1 up to
// .bad.9; once all are there, .bad.9 is replaced. A leading UTF-8 byte order mark is
// read past, and dropped at the next write.
// Query: waits for a write in progress, then reads; FALSE when the entry cannot be read;
// *size in: buffer size, out: bytes delivered. The profile or its lock (profile.lock
// beside it) being no regular file is refused without waiting on it: FALSE, and only
// then is DosQueryFailureText set, naming the file and what it is; the writes refuse
// it too.
BOOL WinQueryProfileData(HAB hab, const char* app, const char* key, void* buffer, USHORT* size);
// The writes: FALSE when nothing was written, the stored file left as it was, and
// DosQueryFailureText then names the file and the reason.
BOOL WinWriteProfileData(HAB hab, const char* app, const char* key, const void* buffer, USHORT size);
// Writes over the stored data only the bytes of `buffer` whose `changed` byte is nonzero,
// holding the writers' lock from reading the stored data to writing the result, so what
// another writer stored in the other bytes meanwhile stays. Bytes beyond the stored data,
// and all of them when nothing readable is stored, come from `buffer`.
BOOL WinMergeProfileData(HAB hab, const char* app, const char* key, const void* buffer, const BYTE* changed,
                         USHORT size);
