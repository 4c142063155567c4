// The script runner: counts and loads the records of a run and hands them
// to the step sequence of its operation.
#pragma once

#include <cstdint>

#include "script/record_set.h"

namespace zor {

// Counts, allocates and loads the records, starts the progress report and
// runs the operation's steps. Non-zero on success; error codes go to
// *resultWord.
int32_t InstallUninstallUpgradeFromIni(const char* iniFilePath, int32_t* resultWord, int32_t mode);

// Files, registry keys, then (NT family) services; stops at the first
// failure (-7, -9, -8).
int32_t InstallRunner(RecordSet& main, int32_t* resultWord);

// Services (NT family), registry keys, then files; every enabled step runs,
// the word keeps the code of the last failing one (-5, -6, -4).
int32_t UninstallRunner(RecordSet& main, int32_t* resultWord);

// The removals of the upgrade's deletion sections (before, or under bit 26
// after), then files, registry keys and services (-7, -9, -8).
int32_t UpgradeRunner(RecordSet& main, RecordSet& alternate, int32_t* resultWord);

// The removals of the upgrade's deletion sections: files, then, when those
// succeeded, registry keys. 1 or 0; a failure logs message and stores the
// step's uninstall code (-4, -6) unless the word already holds an error.
int32_t RunAlternateOperations(RecordSet& alternate, int32_t* resultWord, const char* message);

}  // namespace zor
