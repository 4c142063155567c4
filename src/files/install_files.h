// Copying the files of a run into place and deleting them again.
#pragma once

#include <cstdint>

#include "files/file_data.h"
#include "files/full_path.h"

namespace zor {

// Judges the records, then copies each selected file (scheduling it for the
// next restart when it is in use) and installs the driver pairs. 1 when
// every selected entry was handled and every requested source deletion
// succeeded or was scheduled; 0 otherwise.
int32_t InstallFiles(int32_t count, FileData* records, int32_t* resultWord);

// Deletes the destination of every record (or schedules the deletion),
// removes emptied directories and uninstalls the driver pairs, each
// component once. 1 when everything was removed or scheduled; 0 otherwise.
int32_t UninstallFiles(int32_t count, FileData* records, int32_t* resultWord);

// Installs the driver pair of an InfPairEntry record, its lines under the
// title given ("[Installing IM through .inf files]" in an install). 1 or 0.
int32_t InstallInfPairEntry(const FileData& record, const char* title);

// Copies source over destination, or schedules the replacement for the next
// restart when the copy fails. Nothing is copied when both name one file
// (SameFile). A read-only destination that refuses the copy loses that
// attribute and the copy is made again; one that cannot be copied now loses
// it before the replacement is scheduled. 1 when destination holds the
// source now or will after the restart; 0 otherwise.
int32_t CopyOrReplaceFile(const char* source, const char* destination, int32_t* resultWord);
// The same within a pass, its directories' long forms kept in forms.
int32_t CopyOrReplaceFile(const char* source, const char* destination, int32_t* resultWord,
                          DirectoryForms& forms);

// The same for a source and a destination the caller has just found to be
// two files (SameFile false): the test is not made a second time.
int32_t CopyOrReplaceDistinctFile(const char* source, const char* destination, int32_t* resultWord);

}  // namespace zor
