// Inside the platform: the frame that receives the desktop's close requests, from its
// creation until its destruction (session.cpp). Above the window table and the queue.
#pragma once

#include "platform.h"

void SessionAttach(HWND frame);
void SessionDetach(HWND frame);
