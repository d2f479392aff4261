// The processor's spin-wait hint, a compiler intrinsic rather than a system call: it
// tells the core that the loop only waits, so a second hardware thread on the same
// core gets more of it and the core draws less power.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
inline void SpinPause() { _mm_pause(); }
#elif defined(__aarch64__) || defined(__arm__)
inline void SpinPause() { __asm__ __volatile__("yield"); }
#else
inline void SpinPause() {}
#endif
