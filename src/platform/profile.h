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
};

}  // namespace zor::os
