// Fault decorator of the module loader; the pattern is matched against the
// module's path (LoadLibraryExA) or the export's name (GetProcAddress).
// FreeLibrary takes any pattern; a failed one leaves the module loaded.
#pragma once

#include "platform/decorators/fault_injector.h"
#include "platform/loader.h"

namespace zor::os {

class FaultLoader : public ILoader {
  public:
    FaultLoader(ILoader& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    HMODULE LoadLibraryExA(const char* path, DWORD flags, DWORD* error) override;
    FarProc GetProcAddress(HMODULE module, const char* name, DWORD* error) override;
    DWORD FreeLibrary(HMODULE module) override;

  private:
    ILoader& inner_;
    FaultInjector& f_;
};

}  // namespace zor::os
