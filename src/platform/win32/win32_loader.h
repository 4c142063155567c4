// The real system's module loader.
#pragma once

#include "platform/loader.h"

namespace zor::win32 {

// Each successful LoadLibraryExA needs its own FreeLibrary, as the system counts the loads; this
// class keeps no record of them.
class Win32Loader : public os::ILoader {
  public:
    os::HMODULE LoadLibraryExA(const char* path, os::DWORD flags, os::DWORD* error) override;
    os::FarProc GetProcAddress(os::HMODULE module, const char* name, os::DWORD* error) override;
    os::DWORD FreeLibrary(os::HMODULE module) override;
};

}  // namespace zor::win32
