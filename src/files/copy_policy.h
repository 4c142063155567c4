// The install-or-skip decision for the file records of a run: access checks,
// then the version and last-write-time policies chosen by the setup flags.
#pragma once

#include <cstdint>

#include "files/file_data.h"

namespace zor {

// Walks the records and writes each one's final InstallFile. 1 when the
// pass completed, 0 when a check ended in an error that no flag ignores
// (or on bad arguments); resultWord is only tested for presence.
int32_t CheckForFilesToInstall(int32_t count, FileData* records, int32_t* resultWord);

// The checks of one record. Each answers 1 when the check passed or failed
// and deselected the entry (*installFile = 0), 0 on an error.
int32_t CheckFileData(const char* directory, const char* fileName, int32_t* installFile);
int32_t CheckFileReadAccess(const char* path, int32_t* installFile);
int32_t CheckDirWriteAccessAndCreate(const char* directory, int32_t* installFile);

// The policies over full paths: 1 when decided (replace keeps
// *installFile, ignore clears it), 0 on an error.
int32_t ApplyVersionPolicy(const char* source, const char* destination, int32_t* installFile);
int32_t ApplyTimePolicy(const char* source, const char* destination, int32_t* installFile);

// The fixed file version of a file: 0 with both halves written, 1 when the
// file has no version information, -1 on an error.
int32_t MyGetFileVersion(const char* path, uint32_t* mostSignificant, uint32_t* leastSignificant);

// 1 when file1's version is higher, 0 equal, -1 lower, -2 when a file is
// missing or has no version information, -3 on an error.
int32_t MyCompareFilesVersions(const char* file1, const char* file2);

// 1 when file1 was written later, 0 at the same time, -1 earlier, -2 when a
// file is missing, -3 on an error.
int32_t MyCompareFileTime(const char* file1, const char* file2);

}  // namespace zor
