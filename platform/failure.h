// Inside the platform: the calling thread's latest failure, as the line that
// DosQueryFailureText hands the program.
#pragma once

// printf-style, one line without its "vantro: " and without a newline.
void FailureSet(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FailureClear();

// What a file of st_mode `mode` is, for a refusal: "a FIFO", "a folder", "a socket".
const char* FileKindText(unsigned mode);
