// The load measurement: counting threads that advance only while their processor
// is otherwise idle, and the sampler that turns their advance into a percentage.
#pragma once

#include "platform.h"

// Private message to the client: low 16 bits of mp1 hold the usage, 0-100 percent.
inline constexpr USHORT WM_SAMPLE = WM_USER + 1;
// Private message to the client, once the counting has begun: low 16 bits of mp1 hold
// the COUNTING_GROUP found, where the counting competes for the processors.
inline constexpr USHORT WM_COUNTING = WM_USER + 2;

void IdleLoopThread();     // the counting side: watches the counting process
void MonitorLoopThread();  // the sampler
