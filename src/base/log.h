// The log (ZORSetup.log and the debug output) and progress reporting.
#pragma once

#include <cstdint>

namespace zor {

// Writes one log text. timestamped: start a new line with the local time and
// the level's indentation and marker; otherwise the text is appended as is.
// 1 when handled (also when no log file is in use), 0 on an error.
int32_t WriteLog(const char* text, int32_t timestamped, int32_t level);

// Formats into a 1024-character buffer (cut to fit) and writes it.
int32_t LogF(int32_t timestamped, int32_t level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Progress: the start of the record steps, then one step per record.
void ProgressStart(int32_t total);
void ProgressStep(const char* label);

}  // namespace zor
