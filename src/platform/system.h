// System information: version, processor, well-known directories, messages.
#pragma once

#include <string>

#include "platform/types.h"

namespace zor::os {

class ISystem {
public:
    virtual ~ISystem() = default;

    // GetVersionExA: reads info.dwOSVersionInfoSize (148 or 156) and fills
    // the structure. False with a Win32 error in *error when the call fails.
    virtual bool GetVersionExA(OsVersionInfoEx& info, DWORD* error) = 0;

    // GetNativeSystemInfo looked up by name in kernel32.dll. False when the
    // export cannot be found; otherwise *architecture receives
    // wProcessorArchitecture.
    virtual bool GetNativeProcessorArchitecture(WORD* architecture) = 0;

    // GetWindowsDirectoryA / GetSystemDirectoryA: the length copied (without
    // the terminator), the size needed when the buffer is too small, or 0 on
    // failure.
    virtual UINT GetWindowsDirectoryA(char* buffer, UINT size) = 0;
    virtual UINT GetSystemDirectoryA(char* buffer, UINT size) = 0;

    // FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM) for an error number: the
    // system's message text, or an empty string when it has none.
    virtual std::string FormatSystemMessage(DWORD error) = 0;
};

}  // namespace zor::os
