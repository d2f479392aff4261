// Inside the platform: the queue's inner side, for loops that run inside the platform
// (the dialog's). At the bottom beside the window table, which it does not use;
// dialogs and the session's endings are above it.
#pragma once

#include <chrono>

#include "platform.h"

class QString;

bool QueueTake(QMSG* pqmsg);  // the oldest posted message, if any
void QueuePutBack(const QMSG* pqmsg);  // ahead of all others: a WM_QUIT a nested loop must leave
// The window thread will wake by itself by `due` (a timer of its own is set for then):
// until then other threads' posts wait for that wake-up instead of waking it, unless
// the queue is half full. A time past (the default) has every post wake it. Posts
// stay in order; a message so waits at most until `due`, or until the timer is late.
void QueueWakeDueBy(std::chrono::steady_clock::time_point due);
// One turn of a message loop: the next posted message (true), or else a turn for the
// toolkit's events (false), waiting for something to happen when nothing is posted.
// The toolkit also gets its turn after every few posted messages, so a stream of
// samples can never starve painting and input.
bool QueueStep(QMSG* pqmsg);
// The toolkit's warning that one of its threads could not start; once connected, the
// platform ends the process on it with one line, instead of the toolkit waiting forever.
bool ToolkitThreadRefused(const QString& text);
// The toolkit's warning that the display connection broke, said just before it ends the
// process: the session saves on it, and it is the one line said of the ending.
bool ToolkitConnectionLost(const QString& text);
