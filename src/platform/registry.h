// Registry: keys below the predefined roots, with typed values.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace zor::os {

// An open key. Opaque: a backend gives it meaning. The predefined roots
// carry Windows' own (sign-extended) values, so the real system's handles
// pass through unchanged.
struct RegKeyObject;
using HKEY = RegKeyObject*;

inline HKEY PredefinedKey(uint32_t value) {
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}
inline const HKEY kHkeyClassesRoot = PredefinedKey(0x80000000u);
inline const HKEY kHkeyCurrentUser = PredefinedKey(0x80000001u);
inline const HKEY kHkeyLocalMachine = PredefinedKey(0x80000002u);
inline const HKEY kHkeyUsers = PredefinedKey(0x80000003u);
inline const HKEY kHkeyPerformanceData = PredefinedKey(0x80000004u);
inline const HKEY kHkeyCurrentConfig = PredefinedKey(0x80000005u);
inline const HKEY kHkeyDynData = PredefinedKey(0x80000006u);

// Access rights.
constexpr DWORD kKeyQueryValue = 0x0001;
constexpr DWORD kKeySetValue = 0x0002;
constexpr DWORD kKeyCreateSubKey = 0x0004;
constexpr DWORD kKeyEnumerateSubKeys = 0x0008;
constexpr DWORD kKeyRead = 0x20019;
constexpr DWORD kKeyAllAccess = 0xF003F;
constexpr DWORD kMaximumAllowed = 0x02000000;

// Value types.
constexpr DWORD kRegNone = 0;
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegExpandSz = 2;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;
constexpr DWORD kRegDwordBigEndian = 5;
constexpr DWORD kRegLink = 6;
constexpr DWORD kRegMultiSz = 7;
constexpr DWORD kRegResourceList = 8;

// RegCreateKeyExA dispositions.
constexpr DWORD kRegCreatedNewKey = 1;
constexpr DWORD kRegOpenedExistingKey = 2;

// Each operation is the Windows call of the same name (ANSI), answering its
// Win32 error number (0 on success).
class IRegistry {
  public:
    virtual ~IRegistry() = default;

    // RegCreateKeyExA, non-volatile and without class: creates every missing
    // key of subKey below key and opens the last one. disposition may be null.
    virtual DWORD RegCreateKeyExA(HKEY key, const char* subKey, DWORD access, HKEY* result,
                                  DWORD* disposition) = 0;
    // RegOpenKeyExA: opens an existing key.
    virtual DWORD RegOpenKeyExA(HKEY key, const char* subKey, DWORD access, HKEY* result) = 0;
    // RegOpenKeyA: opens an existing key with the default access.
    virtual DWORD RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) = 0;
    // RegSetValueExA: size bytes of data; a null or empty name is the default
    // value. For the string types (1, 2, 7) the system also counts a NUL
    // that follows the counted bytes when the last of them is not one: it
    // reads data[size], so such data must be followed by a readable byte.
    virtual DWORD RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data,
                                 DWORD size) = 0;
    // RegQueryValueExA: type, data and size are each optional. With data,
    // *size is the buffer size on entry; too small gives 234 with the size
    // needed in *size and the buffer untouched.
    virtual DWORD RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data,
                                   DWORD* size) = 0;
    // RegDeleteValueA.
    virtual DWORD RegDeleteValueA(HKEY key, const char* name) = 0;
    // RegEnumValueA: the value at index; *nameLength is the name buffer's
    // size in characters on entry and the name's length on success. 259
    // past the last value, 234 when the name (or data) does not fit.
    virtual DWORD RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type,
                                BYTE* data, DWORD* size) = 0;
    // RegQueryInfoKeyA, reduced to the numbers of subkeys and values (each
    // optional).
    virtual DWORD RegQueryInfoKeyA(HKEY key, DWORD* subKeys, DWORD* values) = 0;
    // RegDeleteKeyA: deletes subKey below key; 5 when it has subkeys.
    virtual DWORD RegDeleteKeyA(HKEY key, const char* subKey) = 0;
    // RegCloseKey.
    virtual DWORD RegCloseKey(HKEY key) = 0;
};

}  // namespace zor::os
