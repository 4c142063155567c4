/*
 * Puts a fault check in front of each registry call. The call's name and one text argument go to
 * the injector; on a hit its error is returned and the inner registry is never reached, otherwise
 * the inner result comes back as it is. Nothing is remembered between calls, so key handles are
 * the inner registry's own.
 */
#include "platform/decorators/fault_registry.h"

#include <string>

namespace zor::os {

namespace {
// A string_view cannot be built from a null pointer, so null becomes empty text. A null value name
// and "" therefore match the same rules.
std::string_view Arg(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}
}  // namespace

DWORD FaultRegistry::RegCreateKeyExA(HKEY key, const char* subKey, DWORD access, HKEY* result,
                                     DWORD* disposition) {
    const BackendScope scope;
    // Read only after a hit, so the injector must fill it whenever it returns true.
    DWORD e;
    // On a hit *result and *disposition are not written, so the caller must test the return value
    // before using either.
    return f_.Hit("RegCreateKeyExA", Arg(subKey), &e)
               ? e
               : inner_.RegCreateKeyExA(key, subKey, access, result, disposition);
}

DWORD FaultRegistry::RegOpenKeyExA(HKEY key, const char* subKey, DWORD access, HKEY* result) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("RegOpenKeyExA", Arg(subKey), &e)
               ? e
               : inner_.RegOpenKeyExA(key, subKey, access, result);
}

DWORD FaultRegistry::RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("RegOpenKeyA", Arg(subKey), &e) ? e : inner_.RegOpenKeyA(key, subKey, result);
}

DWORD FaultRegistry::RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data,
                                    DWORD size) {
    const BackendScope scope;
    DWORD e;
    // The key takes no part in the match: a rule for a value name applies under every key.
    return f_.Hit("RegSetValueExA", Arg(name), &e)
               ? e
               : inner_.RegSetValueExA(key, name, type, data, size);
}

DWORD FaultRegistry::RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data,
                                      DWORD* size) {
    const BackendScope scope;
    DWORD e;
    // A hit leaves *type, *data and *size as the caller set them, even if the injected error is
    // one that normally comes with a needed size.
    return f_.Hit("RegQueryValueExA", Arg(name), &e)
               ? e
               : inner_.RegQueryValueExA(key, name, type, data, size);
}

DWORD FaultRegistry::RegDeleteValueA(HKEY key, const char* name) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("RegDeleteValueA", Arg(name), &e) ? e : inner_.RegDeleteValueA(key, name);
}

DWORD FaultRegistry::RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameLength,
                                   DWORD* type, BYTE* data, DWORD* size) {
    const BackendScope scope;
    DWORD e;
    // Index 3 is matched as the text "3", so a rule can break an enumeration partway through.
    return f_.Hit("RegEnumValueA", std::to_string(index), &e)
               ? e
               : inner_.RegEnumValueA(key, index, name, nameLength, type, data, size);
}

DWORD FaultRegistry::RegQueryInfoKeyA(HKEY key, DWORD* subKeys, DWORD* values) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("RegQueryInfoKeyA", "", &e) ? e : inner_.RegQueryInfoKeyA(key, subKeys, values);
}

DWORD FaultRegistry::RegDeleteKeyA(HKEY key, const char* subKey) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("RegDeleteKeyA", Arg(subKey), &e) ? e : inner_.RegDeleteKeyA(key, subKey);
}

DWORD FaultRegistry::RegCloseKey(HKEY key) {
    const BackendScope scope;
    DWORD e;
    // A hit returns before the inner close, so the key is still open there and can be closed
    // again.
    return f_.Hit("RegCloseKey", "", &e) ? e : inner_.RegCloseKey(key);
}

}  // namespace zor::os
