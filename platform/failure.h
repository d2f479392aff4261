// Inside the platform: the calling thread's latest failure, as the line that
// DosQueryFailureText hands the program.
#pragma once

// printf-style, one line without its "vantro: " and without a newline.
void FailureSet(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FailureClear();
