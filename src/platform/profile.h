// Private-profile (INI) files.
#pragma once

#include "platform/types.h"

namespace zor::os {

class IProfile {
  public:
    virtual ~IProfile() = default;

    // GetPrivateProfileSectionA: the lines of the first section named
    // section (letter case ignored) of the file, each trimmed and ended by a
    // NUL, then one more NUL, into buffer (size bytes, size at least 2).
    // Answers the number of bytes stored before the final NUL. A buffer too
    // small keeps size - 2 bytes of the lines followed by two NULs and
    // answers size - 2 (so does an exact fit). A missing section answers 0
    // with the buffer "\0\0". *error (when given) receives 0, or the file's
    // error (2 missing file, 3 missing directory) with an answer of 0.
    virtual DWORD GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                            const char* fileName, DWORD* error) = 0;

    // WritePrivateProfileSectionA: the section's lines become the "key=value"
    // texts of lines (each ended by a NUL, the list by one more; texts
    // without "=" are dropped), in place of the first section of that name
    // or as a new section at the end of the file, which is created when
    // missing. The file is rewritten whole, blank lines dropped.
    // kErrorSuccess or the error (3 for a missing directory).
    virtual DWORD WritePrivateProfileSectionA(const char* section, const char* lines,
                                              const char* fileName) = 0;

    // WritePrivateProfileStringA with section, key and value all null: the
    // system's cached copy of the file is written out and dropped. It
    // answers nothing useful.
    virtual void FlushPrivateProfile(const char* fileName) = 0;
};

}  // namespace zor::os
