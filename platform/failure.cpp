// Failure texts: one line per thread, set by the operation that failed and read by the
// program, which decides whether and where to say it.
#include <cstdarg>
#include <cstdio>

#include <sys/stat.h>

#include "failure.h"
#include "platform.h"

namespace {
// A path of up to PATH_MAX bytes and a reason fit; a longer line is cut.
thread_local char failure_text[4096 + 512];
}  // namespace

void FailureSet(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(failure_text, sizeof failure_text, format, args);
    va_end(args);
}

void FailureClear() { failure_text[0] = '\0'; }

const char* DosQueryFailureText() { return failure_text; }

const char* FileKindText(unsigned mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a special file";
}
