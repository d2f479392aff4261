// The load measurement: counting threads that advance only while their processor
// is otherwise idle, and the sampler that turns their advance into a percentage.
#pragma once

#include "platform.h"

// Milliseconds from the start to the first sample, whatever the interval.
inline constexpr ULONG WARMUP_MSEC = 3000;

void IdleLoopThread();     // the counting side: watches the counting process
void MonitorLoopThread();  // the sampler
