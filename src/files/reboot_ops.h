// Copies and deletions that the system carries out at its next start, for
// files that cannot be replaced or deleted now.
#pragma once

#include <cstdint>

namespace zor {

// Copy mode (destination given and not empty): path is copied into the
// "Temp" directory under the run's destination, and that copy is scheduled
// to replace destination. Delete mode: path is scheduled for deletion.
// Sets NeedReboot in *resultWord when something was scheduled. 1 when
// scheduled (or, in delete mode, when there is nothing to delete), 0 on a
// failure. Its texts are appended to the caller's log line.
int32_t MarkFileForCopyOrDeleteOnReboot(const char* path, const char* destination,
                                        int32_t* resultWord);

// Rewrites the section of an INI file with "key=value" added at its end,
// creating the file when it does not exist. 1 on success, 0 otherwise.
int32_t AppendLineToIniSection(const char* key, const char* value, const char* section,
                               const char* iniPath);

// An estimate, in bytes, of the room the section's lines take; 0 when the
// file or the section is not found.
int32_t GetIniSectionLength(const char* iniPath, const char* section);

}  // namespace zor
