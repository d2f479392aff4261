// The load measurement: counting threads that advance only while their processor
// is otherwise idle, and the sampler that turns their advance into a percentage.
#pragma once

void IdleLoopThread();     // the counting side: watches the counting process
void MonitorLoopThread();  // the sampler
