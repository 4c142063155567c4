/*
 * Passes each registry call to the system's ANSI function, changing only the handle and integer
 * types. The registry functions return their error number directly, so GetLastError plays no part
 * and the result goes back as a DWORD. Handles opened here belong to the caller, who ends them
 * with RegCloseKey.
 */
#include "platform/win32/win32_registry.h"

#include "platform/win32/win.h"

namespace zor::win32 {

namespace {

// Our handles carry the system's own values.
::HKEY Native(os::HKEY key) {
    return reinterpret_cast<::HKEY>(key);
}
os::HKEY Ours(::HKEY key) {
    return reinterpret_cast<os::HKEY>(key);
}

// The methods below cast DWORD pointers between the two types, so another width would make the
// system write beyond or short of the caller's variable.
static_assert(sizeof(os::DWORD) == sizeof(::DWORD), "DWORD width");

}  // namespace

// Opens the key if it exists and creates it otherwise, and *disposition tells which. Both outputs
// are left alone on failure. The key is non-volatile, so it survives a restart.
DWORD Win32Registry::RegCreateKeyExA(os::HKEY key, const char* subKey, DWORD access,
                                     os::HKEY* result, DWORD* disposition) {
    ::HKEY opened = nullptr;
    ::DWORD disp = 0;
    const LONG e = ::RegCreateKeyExA(Native(key), subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     access, nullptr, &opened, &disp);
    if (e == ERROR_SUCCESS) {
        *result = Ours(opened);
        if (disposition) {
            *disposition = disp;
        }
    }
    return static_cast<DWORD>(e);
}

DWORD Win32Registry::RegOpenKeyExA(os::HKEY key, const char* subKey, DWORD access,
                                   os::HKEY* result) {
    ::HKEY opened = nullptr;
    const LONG e = ::RegOpenKeyExA(Native(key), subKey, 0, access, &opened);
    if (e == ERROR_SUCCESS) {
        *result = Ours(opened);
    }
    return static_cast<DWORD>(e);
}

// Takes no access mask, so the system grants what the caller is allowed. A null or empty subKey
// gives back the same handle, not a new one.
DWORD Win32Registry::RegOpenKeyA(os::HKEY key, const char* subKey, os::HKEY* result) {
    ::HKEY opened = nullptr;
    const LONG e = ::RegOpenKeyA(Native(key), subKey, &opened);
    if (e == ERROR_SUCCESS) {
        *result = Ours(opened);
    }
    return static_cast<DWORD>(e);
}

// For text, size must count the terminator: "abc" is 4 bytes.
DWORD Win32Registry::RegSetValueExA(os::HKEY key, const char* name, DWORD type, const BYTE* data,
                                    DWORD size) {
    return static_cast<DWORD>(::RegSetValueExA(Native(key), name, 0, type, data, size));
}

// Null data with a size pointer asks for the size alone. If the buffer is too small the answer is
// ERROR_MORE_DATA and *size holds the bytes needed.
DWORD Win32Registry::RegQueryValueExA(os::HKEY key, const char* name, DWORD* type, BYTE* data,
                                      DWORD* size) {
    return static_cast<DWORD>(::RegQueryValueExA(Native(key), name, nullptr,
                                                 reinterpret_cast<::DWORD*>(type), data,
                                                 reinterpret_cast<::DWORD*>(size)));
}

DWORD Win32Registry::RegDeleteValueA(os::HKEY key, const char* name) {
    return static_cast<DWORD>(::RegDeleteValueA(Native(key), name));
}

// *nameLength goes in as the buffer's size and comes out as the length without the terminator: 256
// in and 4 out for "Path". It must be set again before each call.
DWORD Win32Registry::RegEnumValueA(os::HKEY key, DWORD index, char* name, DWORD* nameLength,
                                   DWORD* type, BYTE* data, DWORD* size) {
    return static_cast<DWORD>(
        ::RegEnumValueA(Native(key), index, name, reinterpret_cast<::DWORD*>(nameLength), nullptr,
                        reinterpret_cast<::DWORD*>(type), data, reinterpret_cast<::DWORD*>(size)));
}

// Asks for the two counts alone; null declines the rest.
DWORD Win32Registry::RegQueryInfoKeyA(os::HKEY key, DWORD* subKeys, DWORD* values) {
    return static_cast<DWORD>(::RegQueryInfoKeyA(
        Native(key), nullptr, nullptr, nullptr, reinterpret_cast<::DWORD*>(subKeys), nullptr,
        nullptr, reinterpret_cast<::DWORD*>(values), nullptr, nullptr, nullptr, nullptr));
}

// Fails if the key still has subkeys, so a tree must be deleted from its leaves up.
DWORD Win32Registry::RegDeleteKeyA(os::HKEY key, const char* subKey) {
    return static_cast<DWORD>(::RegDeleteKeyA(Native(key), subKey));
}

DWORD Win32Registry::RegCloseKey(os::HKEY key) {
    return static_cast<DWORD>(::RegCloseKey(Native(key)));
}

}  // namespace zor::win32
