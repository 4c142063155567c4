// Fault decorator of the registry. The pattern is matched against the
// subkey path for the key calls, the value name for the value calls, the
// index as decimal text for RegEnumValueA, and an empty text otherwise.
#pragma once

#include "platform/decorators/fault_injector.h"
#include "platform/registry.h"

namespace zor::os {

class FaultRegistry : public IRegistry {
  public:
    FaultRegistry(IRegistry& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    DWORD RegCreateKeyExA(HKEY key, const char* subKey, DWORD access, HKEY* result,
                          DWORD* disposition) override;
    DWORD RegOpenKeyExA(HKEY key, const char* subKey, DWORD access, HKEY* result) override;
    DWORD RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) override;
    DWORD RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data,
                         DWORD size) override;
    DWORD RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data,
                           DWORD* size) override;
    DWORD RegDeleteValueA(HKEY key, const char* name) override;
    DWORD RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type,
                        BYTE* data, DWORD* size) override;
    DWORD RegQueryInfoKeyA(HKEY key, DWORD* subKeys, DWORD* values) override;
    DWORD RegDeleteKeyA(HKEY key, const char* subKey) override;
    DWORD RegCloseKey(HKEY key) override;

  private:
    IRegistry& inner_;
    FaultInjector& f_;
};

}  // namespace zor::os
