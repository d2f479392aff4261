// Inside the platform: the frame that receives the desktop's close requests, from its
// creation until its destruction (session.cpp). Above the window table and the queue.
#pragma once

#include "platform.h"

// False when the close signals could not be made to reach it (FailureSet says why):
// a frame that a SIGTERM would end unsaved is not made.
bool SessionAttach(HWND frame);
void SessionDetach(HWND frame);
