#pragma once

#include "platform/profile.h"

namespace zor::win32 {

class Win32Profile : public os::IProfile {
  public:
    os::DWORD GetPrivateProfileSectionA(const char* section, char* buffer, os::DWORD size,
                                        const char* fileName, os::DWORD* error) override;
};

}  // namespace zor::win32
