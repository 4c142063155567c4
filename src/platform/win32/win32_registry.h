// The seam's registry calls over the real registry.
#pragma once

#include "platform/registry.h"

namespace zor::win32 {

using os::BYTE;
using os::DWORD;

// Keeps no list of open keys, so a handle that is not closed stays open until the process ends.
// Every method returns ERROR_SUCCESS or the system's error number.
class Win32Registry : public os::IRegistry {
  public:
    DWORD RegCreateKeyExA(os::HKEY key, const char* subKey, DWORD access, os::HKEY* result,
                          DWORD* disposition) override;
    DWORD RegOpenKeyExA(os::HKEY key, const char* subKey, DWORD access, os::HKEY* result) override;
    DWORD RegOpenKeyA(os::HKEY key, const char* subKey, os::HKEY* result) override;
    DWORD RegSetValueExA(os::HKEY key, const char* name, DWORD type, const BYTE* data,
                         DWORD size) override;
    DWORD RegQueryValueExA(os::HKEY key, const char* name, DWORD* type, BYTE* data,
                           DWORD* size) override;
    DWORD RegDeleteValueA(os::HKEY key, const char* name) override;
    // Call with index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS. Deleting a value meanwhile
    // shifts the later ones, so a loop that deletes would skip some.
    DWORD RegEnumValueA(os::HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type,
                        BYTE* data, DWORD* size) override;
    DWORD RegQueryInfoKeyA(os::HKEY key, DWORD* subKeys, DWORD* values) override;
    DWORD RegDeleteKeyA(os::HKEY key, const char* subKey) override;
    DWORD RegCloseKey(os::HKEY key) override;
};

}  // namespace zor::win32
