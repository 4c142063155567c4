#include "platform/win32/win32_profile.h"

#include "platform/win32/win.h"

namespace zor::win32 {

os::DWORD Win32Profile::GetPrivateProfileSectionA(const char* section, char* buffer, os::DWORD size,
                                                  const char* fileName, os::DWORD* error) {
    if (buffer == nullptr || size == 0) {  // a size of 0 is not safe to pass on
        if (error) {
            *error = ERROR_INVALID_PARAMETER;
        }
        return 0;
    }
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetPrivateProfileSectionA(section, buffer, size, fileName);
    const DWORD e = ::GetLastError();
    if (error) {
        // Only a file that cannot be read is an error; a cut section is not.
        *error = (n == 0 && e != ERROR_INSUFFICIENT_BUFFER) ? e : ERROR_SUCCESS;
    }
    return n;
}

os::DWORD Win32Profile::WritePrivateProfileSectionA(const char* section, const char* lines,
                                                    const char* fileName) {
    return ::WritePrivateProfileSectionA(section, lines, fileName) ? ERROR_SUCCESS
                                                                   : ::GetLastError();
}

void Win32Profile::FlushPrivateProfile(const char* fileName) {
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName);
}

}  // namespace zor::win32
