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

    // RtlGetVersion looked up by name in ntdll.dll: the system's true
    // version, which GetVersionExA hides from a program without a
    // compatibility manifest on Windows 8.1 and later (6.2 build 9200 there).
    // Fills every field of the extended structure (its size field too).
    // False when the export cannot be found or the call fails.
    virtual bool RtlGetVersion(OsVersionInfoEx& info) = 0;

    // GetWindowsDirectoryA / GetSystemDirectoryA: the length copied (without
    // the terminator), the size needed when the buffer is too small, or 0 on
    // failure.
    virtual UINT GetWindowsDirectoryA(char* buffer, UINT size) = 0;
    virtual UINT GetSystemDirectoryA(char* buffer, UINT size) = 0;

    // FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM) for an error number: the
    // system's message text, or an empty string when it has none.
    virtual std::string FormatSystemMessage(DWORD error) = 0;

    // GetACP: the system's ANSI code page.
    virtual UINT GetACP() = 0;

    // MultiByteToWideChar(codePage, flags, text, length, buffer, size): the
    // number of UTF-16 units written (or needed when size is 0), 0 on
    // failure with the Win32 error in *error.
    virtual int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length,
                                    char16_t* buffer, int size, DWORD* error) = 0;

    // FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | ALLOCATE_BUFFER |
    // IGNORE_INSERTS) of a code (Win32 error or HRESULT) in a language: the
    // text as the system gives it (its line end kept), empty when it has none.
    virtual std::u16string FormatSystemMessageW(DWORD code, DWORD languageId) = 0;
};

}  // namespace zor::os
