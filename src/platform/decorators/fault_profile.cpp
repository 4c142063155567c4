/*
 * Asks the injector before a section is read or written, then either answers with the rule's error
 * or forwards the call unchanged to the inner profile service.
 */
#include "platform/decorators/fault_profile.h"

#include <string>

namespace zor::os {

DWORD FaultProfile::GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                              const char* fileName, DWORD* error) {
    const BackendScope scope;
    // File "a.ini" and section "X" give "a.ini[X]"; a null section gives "a.ini[]".
    const std::string argument =
        std::string(fileName ? fileName : "") + "[" + std::string(section ? section : "") + "]";
    DWORD e = 0;
    if (f_.Hit("GetPrivateProfileSectionA", argument, &e)) {
        // Two terminators are an empty list of strings, so a caller walking the buffer stops at
        // once. A buffer below 2 bytes is left untouched.
        if (buffer != nullptr && size >= 2) {
            buffer[0] = buffer[1] = '\0';
        }
        if (error) {
            *error = e;
        }
        return 0;
    }
    return inner_.GetPrivateProfileSectionA(section, buffer, size, fileName, error);
}

DWORD FaultProfile::WritePrivateProfileSectionA(const char* section, const char* lines,
                                                const char* fileName) {
    const BackendScope scope;
    const std::string argument =
        std::string(fileName ? fileName : "") + "[" + std::string(section ? section : "") + "]";
    DWORD e = 0;
    if (f_.Hit("WritePrivateProfileSectionA", argument, &e)) {
        return e;
    }
    return inner_.WritePrivateProfileSectionA(section, lines, fileName);
}

}  // namespace zor::os
