// The seam's version functions over the real version library.
#pragma once

#include "platform/versions.h"

namespace zor::win32 {

using os::DWORD;

class Win32Versions : public os::IVersions {
  public:
    DWORD GetFileVersionInfoSizeA(const char* path, DWORD* error) override;
    DWORD GetFileVersionInfoA(const char* path, DWORD size, void* data) override;
    bool QueryFixedFileInfo(const void* block, os::VsFixedFileInfo* info) override;
};

}  // namespace zor::win32
