// The process-wide state of an operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "zorset.h"

namespace zor {

constexpr int kPathBufferSize = 260;
constexpr int kTextBufferSize = 1024;

enum OperationMode : int32_t { kModeInstall = 0, kModeUninstall = 1, kModeUpgrade = 2 };

struct RunState {
    char SourcePath[kPathBufferSize];  // ends in a backslash; empty in an uninstall
    char DestPath[kPathBufferSize];    // ends in a backslash
    uint32_t SetupFlags;
    int32_t OsKind;
    uint8_t Is64BitWindows;
    std::unique_ptr<os::ITextFile> LogFile;  // ZORSetup.log while a run has it open
    ZOR_PROGRESS_CALLBACK ProgressCallback;
    void* ProgressContext;
    char ProgressText[kTextBufferSize];
    int32_t ProgressTotal;
    int32_t ProgressRemaining;
    std::vector<std::string> ManagerNames;  // [MANAGERS] entries, in script order
    // While an operation runs: its result word (a call made from its progress
    // callback is turned away without touching it).
    bool OperationRunning;
    int32_t* RunningResultWord;
};

// The one run state of the process, zero-filled when the library is loaded.
RunState& Run();

// Back to the state of a freshly loaded library (tests and the front end).
void ResetRunState();

}  // namespace zor
