// Start-up, message loop and shutdown; never returns.
#pragma once

// Linux needs more than the 2 KiB a worker once got: glibc keeps the thread's
// descriptor and static TLS at the top of a caller-supplied stack (several KiB with
// Qt loaded), and the sanitizer builds widen every frame.
inline constexpr unsigned WORKER_STACK_BYTES = 128 * 1024;

[[noreturn]] void VantroMain();
