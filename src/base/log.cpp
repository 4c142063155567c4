/*
 * Formats log texts and sends them to the debug output and the log file, and reports progress
 * through a callback. LogF builds the text and hands it to WriteLog, which decides from the run
 * state and the setup flags where it goes. The progress functions keep their counters in the same
 * run state, so ProgressStart has to run before the first ProgressStep.
 */
#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/flags.h"
#include "base/runstate.h"
#include "platform/platform.h"

namespace zor {

namespace {

// Tabs for the level, then its marker; at most 31 characters.
void BuildPrefix(int32_t level, char (&prefix)[32]) {
    prefix[0] = '\0';
    if (level <= 0) {
        return;
    }
    // Thirty tabs, the marker and the terminator fill the 32 characters exactly: level 40 is cut
    // to 30 tabs, with the marker at index 30 and the terminator at 31.
    const int tabs = level > 30 ? 30 : level;
    std::memset(prefix, '\t', static_cast<size_t>(tabs));
    char marker;
    switch (level) {
        case 1:
            marker = '+';
            break;
        case 2:
            marker = '*';
            break;
        case 3:
            marker = '-';
            break;
        default:
            marker = '\xB7';
            break;
    }
    prefix[tabs] = marker;
    prefix[tabs + 1] = '\0';
}

}  // namespace

int32_t WriteLog(const char* text, int32_t timestamped, int32_t level) {
    try {
        if (text == nullptr || level < 0) {
            return 0;
        }
        RunState& run = Run();
        // This comes before the log file check, so the debug output gets the text even with no
        // file open, and without time or prefix.
        if (SetupFlag(ZORSETUP_SHOWOUTPUTDEBUGSTRING)) {
            os::Debug().OutputDebugStringA(text);
        }
        if (!run.LogFile || SetupFlag(ZORSETUP_DONTCREATE_LOG)) {
            return 1;
        }
        char line[kTextBufferSize];
        if (timestamped) {
            char prefix[32];
            BuildPrefix(level, prefix);
            os::SystemTime t{};
            os::Clock().GetLocalTime(&t);
            // The line break leads the entry instead of ending it, so a later text written without
            // a timestamp continues on the same line.
            std::snprintf(line, sizeof line, "\n[%02d:%02d:%02d:%03d] %s%s", t.wHour, t.wMinute,
                          t.wSecond, t.wMilliseconds, prefix, text);
        } else {
            std::snprintf(line, sizeof line, "%s", text);
        }
        return run.LogFile->Write(line, std::strlen(line)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t LogF(int32_t timestamped, int32_t level, const char* format, ...) {
    char text[kTextBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return WriteLog(text, timestamped, level);
}

void ProgressStart(int32_t total) {
    RunState& run = Run();
    run.ProgressTotal = total;
    run.ProgressRemaining = total;
    if (run.ProgressCallback != nullptr) {
        std::snprintf(run.ProgressText, sizeof run.ProgressText, "%s", "Installation start");
        run.ProgressCallback(run.ProgressTotal, 0, run.ProgressText, run.ProgressContext);
    }
}

void ProgressStep(const char* label) {
    RunState& run = Run();
    // Counted down even without a callback. With a total of 5, the first step leaves 4 and reports
    // 1 done.
    --run.ProgressRemaining;
    if (run.ProgressCallback != nullptr) {
        const int32_t done = run.ProgressTotal - run.ProgressRemaining;
        std::snprintf(run.ProgressText, sizeof run.ProgressText, "%s: %s %d/%d.\n",
                      label ? label : "", "Operation", done, run.ProgressTotal);
        run.ProgressCallback(run.ProgressTotal, done, run.ProgressText, run.ProgressContext);
    }
}

}  // namespace zor
