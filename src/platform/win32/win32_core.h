// The real system's basic services.
#pragma once

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/system.h"

namespace zor::win32 {

using os::DWORD;
using os::WORD;

// Has no fields, so one object can serve all callers. Where a method takes an error pointer it may
// be null, but the architecture pointer may not.
class Win32System : public os::ISystem {
  public:
    bool GetVersionExA(os::OsVersionInfoEx& info, DWORD* error) override;
    bool GetNativeProcessorArchitecture(WORD* architecture) override;
    bool RtlGetVersion(os::OsVersionInfoEx& info) override;
    os::UINT GetWindowsDirectoryA(char* buffer, os::UINT size) override;
    os::UINT GetSystemDirectoryA(char* buffer, os::UINT size) override;
    std::string FormatSystemMessage(DWORD error) override;
    os::UINT GetACP() override;
    int MultiByteToWideChar(os::UINT codePage, DWORD flags, const char* text, int length,
                            char16_t* buffer, int size, DWORD* error) override;
    std::u16string FormatSystemMessageW(DWORD code, DWORD languageId) override;
};

// GetLocalTime follows the wall clock, which can jump when it is set or summer time changes.
// GetTickCount counts from the system's start and so suits measuring waits.
class Win32Clock : public os::IClock {
  public:
    void GetLocalTime(os::SystemTime* time) override;
    DWORD GetTickCount() override;
    void Sleep(DWORD milliseconds) override;
    bool FileTimeToLocalFileTime(const os::FileTime& utc, os::FileTime* local) override;
    bool FileTimeToSystemTime(const os::FileTime& time, os::SystemTime* fields) override;
};

// Neither call reports a failure; with no debugger or other listener the text is simply lost.
class Win32Debug : public os::IDebug {
  public:
    void OutputDebugStringA(const char* text) override;
    void OutputDebugStringW(const char16_t* text) override;
};

// Paths are narrow strings, so a name with characters outside the code page in use cannot be given
// exactly, and ListFolderNames returns it with substitutes.
class Win32Files : public os::IFileSystem {
  public:
    DWORD GetFileAttributesA(const char* path, DWORD* attributes) override;
    DWORD GetFileAttributesExA(const char* path, os::FileAttributeData* data) override;
    DWORD CreateDirectoryA(const char* path) override;
    DWORD RemoveDirectoryA(const char* path) override;
    DWORD CopyFileA(const char* existing, const char* target, bool failIfExists) override;
    DWORD DeleteFileA(const char* path) override;
    DWORD MoveFileExA(const char* existing, const char* target, DWORD flags) override;
    DWORD MoveFileA(const char* existing, const char* target) override;
    // For the three path name calls, 0 is failure, a value below size is the length written, and a
    // larger one is the size needed.
    DWORD GetShortPathNameA(const char* longPath, char* buffer, DWORD size, DWORD* error) override;
    DWORD GetFullPathNameA(const char* path, char* buffer, DWORD size, DWORD* error) override;
    DWORD GetLongPathNameA(const char* shortPath, char* buffer, DWORD size, DWORD* error) override;
    DWORD SetFileAttributesA(const char* path, DWORD attributes) override;
    DWORD CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                             DWORD disposition) override;
    // Null means failure. The returned object keeps the file open, so destroy it before deleting
    // or replacing the file.
    std::unique_ptr<os::IReadFile> OpenForRead(const char* path, DWORD shareMode,
                                               DWORD* error) override;
    DWORD ListFolderNames(const char* directory, std::vector<std::string>* names) override;
    // The writer flushes after each Write, so text reaches the system before the call returns.
    std::unique_ptr<os::ITextFile> OpenTextForAppend(const char* path, DWORD* error) override;
    std::unique_ptr<os::ITextReader> OpenTextForRead(const char* path, DWORD* error) override;
};

}  // namespace zor::win32
