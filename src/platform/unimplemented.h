// Backends whose module loader is not there yet answer every call with
// ERROR_CALL_NOT_IMPLEMENTED.
#pragma once

#include "platform/loader.h"

namespace zor::os {

class UnimplementedLoader : public ILoader {
  public:
    HMODULE LoadLibraryExA(const char*, DWORD, DWORD* error) override {
        *error = kErrorCallNotImplemented;
        return nullptr;
    }
    FarProc GetProcAddress(HMODULE, const char*, DWORD* error) override {
        *error = kErrorCallNotImplemented;
        return nullptr;
    }
    DWORD FreeLibrary(HMODULE) override { return kErrorCallNotImplemented; }
};

}  // namespace zor::os
