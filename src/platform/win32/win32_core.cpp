/*
 * Carries out the system, clock, debug output and file interfaces by calling the matching Win32
 * function and turning its answer into the interfaces' own types. Structures cross over by cast or
 * byte copy, which is why their sizes are checked first. File calls that yield no length or object
 * return the error number itself, with ERROR_SUCCESS for success; the others report it through a
 * pointer that may be null. The objects handed out for open files own their handle or stream and
 * close it when destroyed.
 */
#include "platform/win32/win32_core.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win.h"

namespace zor::win32 {

// The methods below cast or copy between these pairs, so a smaller structure of ours would be
// written past its end. The check compares sizes alone: fields in another order would still pass
// it.
static_assert(sizeof(OSVERSIONINFOEXA) == sizeof(os::OsVersionInfoEx), "OSVERSIONINFOEXA");
static_assert(sizeof(SYSTEMTIME) == sizeof(os::SystemTime), "SYSTEMTIME");
static_assert(sizeof(FILETIME) == sizeof(os::FileTime), "FILETIME");
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == sizeof(os::FileAttributeData),
              "WIN32_FILE_ATTRIBUTE_DATA");

// The caller must set dwOSVersionInfoSize beforehand, since the system reads it to tell the plain
// structure from the extended one. *error is written on failure only.
bool Win32System::GetVersionExA(os::OsVersionInfoEx& info, DWORD* error) {
    // The declaration is deprecated in newer SDKs; the call is what we need.
    if (::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        return true;
    }
    if (error) {
        *error = ::GetLastError();
    }
    return false;
}

// Looks the function up at run time, so the program still starts on a system whose kernel32 lacks
// it. Unlike GetSystemInfo, it tells a 32-bit program under WOW64 the architecture of the real
// machine.
bool Win32System::GetNativeProcessorArchitecture(WORD* architecture) {
    using Fn = void(WINAPI*)(LPSYSTEM_INFO);
    // This adds no reference to the module, so there is nothing to free afterwards.
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) {
        return false;
    }
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetNativeSystemInfo")));
    if (fn == nullptr) {
        return false;
    }
    SYSTEM_INFO si;
    std::memset(&si, 0, sizeof si);
    fn(&si);
    *architecture = si.wProcessorArchitecture;
    return true;
}

// Asks ntdll because GetVersionExA may name an older version to a program whose manifest does not
// list the running one. On failure info keeps its old content; on success it is rewritten whole.
bool Win32System::RtlGetVersion(os::OsVersionInfoEx& info) {
    using Fn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) {
        return false;
    }
    auto fn =
        reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (fn == nullptr) {
        return false;
    }
    OSVERSIONINFOEXW v;
    std::memset(&v, 0, sizeof v);
    // The size marks this as the extended structure; without it the service pack numbers, suite
    // mask and product type would not be filled.
    v.dwOSVersionInfoSize = sizeof v;
    if (fn(&v) < 0) {  // a failing NTSTATUS
        return false;
    }
    // Zeroing also ends the service pack text: the conversion below is given one byte less than
    // the field holds, so the last byte stays zero even when the text is cut.
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = os::kOsVersionInfoExSize;
    info.dwMajorVersion = v.dwMajorVersion;
    info.dwMinorVersion = v.dwMinorVersion;
    info.dwBuildNumber = v.dwBuildNumber;
    info.dwPlatformId = v.dwPlatformId;
    ::WideCharToMultiByte(CP_ACP, 0, v.szCSDVersion, -1, info.szCSDVersion,
                          sizeof info.szCSDVersion - 1, nullptr, nullptr);
    info.wServicePackMajor = v.wServicePackMajor;
    info.wServicePackMinor = v.wServicePackMinor;
    info.wSuiteMask = v.wSuiteMask;
    info.wProductType = v.wProductType;
    return true;
}

// Returns the length without the terminator when the path fits, the size needed with it when it
// does not, and 0 on failure. C:\Windows gives 10 with a large buffer, but 11 with one of 10
// bytes.
os::UINT Win32System::GetWindowsDirectoryA(char* buffer, os::UINT size) {
    return ::GetWindowsDirectoryA(buffer, size);
}

os::UINT Win32System::GetSystemDirectoryA(char* buffer, os::UINT size) {
    return ::GetSystemDirectoryA(buffer, size);
}

// An error number the system has no text for gives an empty string, as n is then 0.
std::string Win32System::FormatSystemMessage(DWORD error) {
    char buffer[1024];
    // No arguments are passed, so inserts such as %1 must be left in the text as they stand.
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               error, 0, buffer, sizeof buffer, nullptr);
    // System texts end in a line break. "Access is denied.\r\n" comes as 19 characters and leaves
    // 17.
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) {
        --n;
    }
    return std::string(buffer, n);
}

os::UINT Win32System::GetACP() {
    return ::GetACP();
}

// wchar_t has 16 bits on Windows, so the buffer can be passed by cast. A size of 0 asks for the
// count needed and writes nothing. A length of -1 reads up to the terminator and counts it, so
// "ab" gives 3.
int Win32System::MultiByteToWideChar(os::UINT codePage, DWORD flags, const char* text, int length,
                                     char16_t* buffer, int size, DWORD* error) {
    const int n = ::MultiByteToWideChar(codePage, flags, text, length,
                                        reinterpret_cast<wchar_t*>(buffer), size);
    if (n == 0 && error) {
        *error = ::GetLastError();
    }
    return n;
}

// Unlike FormatSystemMessage, this takes a language, sets no length limit of its own and keeps the
// closing line break.
std::u16string Win32System::FormatSystemMessageW(DWORD code, DWORD languageId) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer through this argument, hence
    // the cast address of text. The block is the caller's to free with LocalFree, once the copy is
    // made.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, languageId, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::u16string out;
    if (n > 0 && text != nullptr) {
        out.assign(reinterpret_cast<const char16_t*>(text), n);
    }
    if (text != nullptr) {
        ::LocalFree(text);
    }
    return out;
}

void Win32Clock::GetLocalTime(os::SystemTime* time) {
    ::GetLocalTime(reinterpret_cast<SYSTEMTIME*>(time));
}

// The count wraps to 0 after about 49.7 days, so compare times by unsigned subtraction: from
// 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
DWORD Win32Clock::GetTickCount() {
    return ::GetTickCount();
}

void Win32Clock::Sleep(DWORD milliseconds) {
    ::Sleep(milliseconds);
}

// Applies the offset in force today, not the one on the date converted, so a winter time converted
// in summer can be an hour off the clock of its day.
bool Win32Clock::FileTimeToLocalFileTime(const os::FileTime& utc, os::FileTime* local) {
    return ::FileTimeToLocalFileTime(reinterpret_cast<const FILETIME*>(&utc),
                                     reinterpret_cast<FILETIME*>(local)) != 0;
}

bool Win32Clock::FileTimeToSystemTime(const os::FileTime& time, os::SystemTime* fields) {
    return ::FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&time),
                                  reinterpret_cast<SYSTEMTIME*>(fields)) != 0;
}

void Win32Debug::OutputDebugStringA(const char* text) {
    ::OutputDebugStringA(text);
}

void Win32Debug::OutputDebugStringW(const char16_t* text) {
    ::OutputDebugStringW(reinterpret_cast<const wchar_t*>(text));
}

// A missing file is a failure like any other here, so the error number tells it from one that is
// denied; *attributes is then left alone.
DWORD Win32Files::GetFileAttributesA(const char* path, DWORD* attributes) {
    DWORD a = ::GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES) {
        return ::GetLastError();
    }
    *attributes = a;
    return ERROR_SUCCESS;
}

// The system fills a local structure, so *data changes only on success.
DWORD Win32Files::GetFileAttributesExA(const char* path, os::FileAttributeData* data) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &d)) {
        return ::GetLastError();
    }
    std::memcpy(data, &d, sizeof d);
    return ERROR_SUCCESS;
}

// Makes one level: the parent must exist, and a directory already there gives
// ERROR_ALREADY_EXISTS.
DWORD Win32Files::CreateDirectoryA(const char* path) {
    return ::CreateDirectoryA(path, nullptr) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD Win32Files::RemoveDirectoryA(const char* path) {
    return ::RemoveDirectoryA(path) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD Win32Files::CopyFileA(const char* existing, const char* target, bool failIfExists) {
    return ::CopyFileA(existing, target, failIfExists ? TRUE : FALSE) ? ERROR_SUCCESS
                                                                      : ::GetLastError();
}

DWORD Win32Files::DeleteFileA(const char* path) {
    return ::DeleteFileA(path) ? ERROR_SUCCESS : ::GetLastError();
}

// The last error is cleared first so that a number from an earlier call is not taken for this
// one's. With MOVEFILE_DELAY_UNTIL_REBOOT, success means the move is recorded, not done.
DWORD Win32Files::MoveFileExA(const char* existing, const char* target, DWORD flags) {
    ::SetLastError(ERROR_SUCCESS);
    if (::MoveFileExA(existing, target, flags)) {
        return ERROR_SUCCESS;
    }
    // A failure that left no error number (Wine's answer when the pending
    // operations value is not a REG_MULTI_SZ) is still a failure.
    const DWORD e = ::GetLastError();
    return e != ERROR_SUCCESS ? e : ERROR_INVALID_DATA;
}

DWORD Win32Files::MoveFileA(const char* existing, const char* target) {
    return ::MoveFileA(existing, target) ? ERROR_SUCCESS : ::GetLastError();
}

DWORD Win32Files::GetShortPathNameA(const char* longPath, char* buffer, DWORD size, DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    // A result larger than size means the buffer was too small; that is not a 0, so *error is not
    // written for it.
    const DWORD n = ::GetShortPathNameA(longPath, buffer, size);
    if (n == 0 && error) {
        *error = ::GetLastError();
    }
    return n;
}

DWORD Win32Files::GetFullPathNameA(const char* path, char* buffer, DWORD size, DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    // Size comes before buffer here, unlike in the short and long path calls. The path is worked
    // out as text, so it need not exist.
    const DWORD n = ::GetFullPathNameA(path, size, buffer, nullptr);
    if (n == 0 && error) {
        *error = ::GetLastError();
    }
    return n;
}

DWORD Win32Files::GetLongPathNameA(const char* shortPath, char* buffer, DWORD size, DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetLongPathNameA(shortPath, buffer, size);
    if (n == 0 && error) {
        *error = ::GetLastError();
    }
    return n;
}

// Appends files and folders alike without clearing *names first. When the listing breaks off with
// an error, the names found so far stay in it.
DWORD Win32Files::ListFolderNames(const char* directory, std::vector<std::string>* names) {
    const std::string pattern = std::string(directory) + "\\*";
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        return ::GetLastError();
    }
    DWORD error = ERROR_SUCCESS;
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
            names->emplace_back(found.cFileName);
        }
    } while (::FindNextFileA(h, &found));
    // FindNextFileA returns false both at the end and on failure, and this number tells them
    // apart. It is read before FindClose, which could change it.
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
        error = ::GetLastError();
    }
    ::FindClose(h);
    return error;
}

DWORD Win32Files::SetFileAttributesA(const char* path, DWORD attributes) {
    return ::SetFileAttributesA(path, attributes) ? ERROR_SUCCESS : ::GetLastError();
}

// The effect lies in the disposition: it can create, empty or merely try to open the file. Success
// is judged by the handle, since CREATE_ALWAYS over an existing file succeeds yet leaves
// ERROR_ALREADY_EXISTS behind.
DWORD Win32Files::CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                                     DWORD disposition) {
    HANDLE h = ::CreateFileA(path, access, shareMode, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return ::GetLastError();
    }
    ::CloseHandle(h);
    return ERROR_SUCCESS;
}

namespace {

// Owns the handle; copying is deleted because two owners would close it twice.
class Win32ReadFile : public os::IReadFile {
  public:
    explicit Win32ReadFile(HANDLE h) : h_(h) {}
    ~Win32ReadFile() override { ::CloseHandle(h_); }
    Win32ReadFile(const Win32ReadFile&) = delete;
    Win32ReadFile& operator=(const Win32ReadFile&) = delete;
    DWORD GetSize(uint64_t* size) override {
        LARGE_INTEGER n;
        if (!::GetFileSizeEx(h_, &n)) {
            return ::GetLastError();
        }
        *size = static_cast<uint64_t>(n.QuadPart);
        return ERROR_SUCCESS;
    }
    DWORD ReadAt(uint64_t offset, void* buffer, DWORD size, DWORD* read) override {
        // A synchronous handle reads at the offset the structure names.
        OVERLAPPED at;
        std::memset(&at, 0, sizeof at);
        // The 64-bit offset goes over in halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<::DWORD>(offset);
        at.OffsetHigh = static_cast<::DWORD>(offset >> 32);
        ::DWORD got = 0;
        if (!::ReadFile(h_, buffer, size, &got, &at)) {
            const DWORD e = ::GetLastError();
            // Reading at or past the end is not an error to the caller but a success with 0 bytes.
            // After any other failure *read is not written.
            if (e != ERROR_HANDLE_EOF) {
                return e;
            }
            got = 0;
        }
        *read = got;
        return ERROR_SUCCESS;
    }

  private:
    HANDLE h_;
};

// The C runtime's text mode turns "\n" into "\r\n" itself.
class Win32TextFile : public os::ITextFile {
  public:
    explicit Win32TextFile(std::FILE* f) : f_(f) {}
    ~Win32TextFile() override { std::fclose(f_); }
    bool Write(const char* data, size_t size) override {
        // The flush comes first in the return so that it runs even after a short write; success
        // needs both.
        const bool ok = std::fwrite(data, 1, size, f_) == size;
        return std::fflush(f_) == 0 && ok;
    }

  private:
    std::FILE* f_;
};

class Win32TextReader : public os::ITextReader {
  public:
    explicit Win32TextReader(std::FILE* f) : f_(f) {}
    ~Win32TextReader() override { std::fclose(f_); }
    // The newline is kept, and a long line comes in pieces: with size 4, "abcdef\n" gives "abc",
    // "def" and "\n". False means the end, a read error or an unusable buffer.
    bool ReadLine(char* buffer, int size) override {
        return buffer != nullptr && size > 0 && std::fgets(buffer, size, f_) != nullptr;
    }

  private:
    std::FILE* f_;
};

// The error of a failed fopen for a caller that asked for it: the thread's
// last error, or 5 when the C library left none.
void ReportOpenError(DWORD* error) {
    if (error) {
        const DWORD e = ::GetLastError();
        *error = e != ERROR_SUCCESS ? e : ERROR_ACCESS_DENIED;
    }
}

}  // namespace

std::unique_ptr<os::ITextReader> Win32Files::OpenTextForRead(const char* path, DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    // With the last error cleared above, ReportOpenError can tell a number set by this open from
    // an old one.
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        ReportOpenError(error);
        return nullptr;
    }
    return std::make_unique<Win32TextReader>(f);
}

// shareMode states what others may do with the file while it is open; 0 shuts them out until the
// object is destroyed.
std::unique_ptr<os::IReadFile> Win32Files::OpenForRead(const char* path, DWORD shareMode,
                                                       DWORD* error) {
    HANDLE h = ::CreateFileA(path, GENERIC_READ, shareMode, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) {
            *error = ::GetLastError();
        }
        return nullptr;
    }
    return std::make_unique<Win32ReadFile>(h);
}

std::unique_ptr<os::ITextFile> Win32Files::OpenTextForAppend(const char* path, DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    // Creates the file if it is missing, and puts each write at the end whatever was there before.
    std::FILE* f = std::fopen(path, "a+");
    if (f == nullptr) {
        ReportOpenError(error);
        return nullptr;
    }
    return std::make_unique<Win32TextFile>(f);
}

}  // namespace zor::win32
