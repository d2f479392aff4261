// For tests only: make chosen calls of chosen operations fail, so every failure path
// of the program can be reached in a test.
// The choices are the process's plain memory, so they cross the fork: a counting
// process started after PlatformFail inherits them, which is how a test makes a counting
// thread's DosSetPrty fail (CountingFailure in test_measure; the thread creations alone
// are cleared there, being meant for the window's workers).
#pragma once

enum PLATFORM_OP : unsigned {
    OP_WININITIALIZE,
    OP_WINCREATEMSGQUEUE,
    OP_WINCREATESTDWINDOW,
    OP_DOSCREATETHREAD,
    OP_DOSSETPRTY,
    OP_DOSGETINFOSEG,
    OP_DOSSTARTCOUNTING,
    OP_COUNTING_ESCAPE,  // the counting process leaves neither its session nor its group
    OP_SIGNAL_PIPE,      // the pipe that carries close signals to the window thread
    OP_DOSALLOWALLPROCESSORS,  // the counting keeps the processors it inherited
    OP_COUNT
};

// Bit k of `calls` set: the k-th call (from 0) of `op` from now on fails.
void PlatformFail(PLATFORM_OP op, unsigned calls);
// Calls of `op`, failed or not, since the last PlatformFail(op, ...).
unsigned PlatformCalls(PLATFORM_OP op);
// Run by DosExit(EXIT_PROCESS) just before the process ends, so a test's child
// process can report what it counted; null for none.
void PlatformAtExit(void (*hook)());
