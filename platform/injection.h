// Inside the platform: the failures tests inject through PlatformFail (testing.h).
#pragma once

// True when this call of `op` (a PLATFORM_OP) is to fail.
bool PlatformShouldFail(unsigned op);
void PlatformExiting();  // runs the hook PlatformAtExit set, if any
