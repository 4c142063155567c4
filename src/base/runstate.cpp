/*
 * Keeps one static run state that Run hands out by reference. ResetRunState clears it field by
 * field, so a field added to RunState needs its own line there.
 */
#include "base/runstate.h"

#include <cstring>

namespace zor {

namespace {
RunState g_run{};
}  // namespace

RunState& Run() {
    return g_run;
}

void ResetRunState() {
    RunState& r = g_run;
    std::memset(r.SourcePath, 0, sizeof r.SourcePath);
    std::memset(r.DestPath, 0, sizeof r.DestPath);
    r.SetupFlags = 0;
    r.OsKind = 0;
    r.Is64BitWindows = 0;
    r.LogFile.reset();
    r.ProgressCallback = nullptr;
    r.ProgressContext = nullptr;
    std::memset(r.ProgressText, 0, sizeof r.ProgressText);
    r.ProgressTotal = 0;
    r.ProgressRemaining = 0;
    r.ManagerNames.clear();
    r.OperationRunning = false;
    r.RunningResultWord = nullptr;
}

}  // namespace zor
