// Version resources of files.
#pragma once

#include "platform/types.h"

namespace zor::os {

class IVersions {
  public:
    virtual ~IVersions() = default;

    // GetFileVersionInfoSizeA: the size of the file's version information,
    // or 0 with *error (2 missing file, 5 a directory, 32 in use, 1812 no
    // version resource, ...).
    virtual DWORD GetFileVersionInfoSizeA(const char* path, DWORD* error) = 0;

    // GetFileVersionInfoA into data (size bytes): kErrorSuccess or the error.
    virtual DWORD GetFileVersionInfoA(const char* path, DWORD size, void* data) = 0;

    // VerQueryValueA of the root block "\\": true with the fixed file
    // information copied out when the block has one.
    virtual bool QueryFixedFileInfo(const void* block, VsFixedFileInfo* info) = 0;
};

}  // namespace zor::os
