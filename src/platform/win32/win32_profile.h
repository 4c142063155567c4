// The seam's INI file calls over the real profile functions.
#pragma once

#include "platform/profile.h"

namespace zor::win32 {

class Win32Profile : public os::IProfile {
  public:
    os::DWORD GetPrivateProfileSectionA(const char* section, char* buffer, os::DWORD size,
                                        const char* fileName, os::DWORD* error) override;
    os::DWORD WritePrivateProfileSectionA(const char* section, const char* lines,
                                          const char* fileName) override;
    void FlushPrivateProfile(const char* fileName) override;
};

}  // namespace zor::win32
