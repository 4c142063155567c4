#include "platform/decorators/fault_core.h"

#include <string>

namespace zor::os {

namespace {
std::string_view Arg(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}
}  // namespace

bool FaultSystem::GetVersionExA(OsVersionInfoEx& info, DWORD* error) {
    if (f_.Hit("GetVersionExA", std::to_string(info.dwOSVersionInfoSize), error)) {
        return false;
    }
    return Pass(inner_)->GetVersionExA(info, error);
}

bool FaultSystem::GetNativeProcessorArchitecture(WORD* architecture) {
    DWORD e;
    if (f_.Hit("GetNativeSystemInfo", "", &e)) {
        return false;
    }
    return Pass(inner_)->GetNativeProcessorArchitecture(architecture);
}

bool FaultSystem::RtlGetVersion(OsVersionInfoEx& info) {
    DWORD e;
    if (f_.Hit("RtlGetVersion", "", &e)) {
        return false;
    }
    return Pass(inner_)->RtlGetVersion(info);
}

UINT FaultSystem::GetWindowsDirectoryA(char* buffer, UINT size) {
    DWORD e;
    return f_.Hit("GetWindowsDirectoryA", "", &e)
               ? 0
               : Pass(inner_)->GetWindowsDirectoryA(buffer, size);
}

UINT FaultSystem::GetSystemDirectoryA(char* buffer, UINT size) {
    DWORD e;
    return f_.Hit("GetSystemDirectoryA", "", &e) ? 0
                                                 : Pass(inner_)->GetSystemDirectoryA(buffer, size);
}

std::string FaultSystem::FormatSystemMessage(DWORD error) {
    DWORD e;
    return f_.Hit("FormatMessageA", std::to_string(error), &e)
               ? std::string()
               : Pass(inner_)->FormatSystemMessage(error);
}

int FaultSystem::MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length,
                                     char16_t* buffer, int size, DWORD* error) {
    if (f_.Hit("MultiByteToWideChar", Arg(text), error)) {
        return 0;
    }
    return Pass(inner_)->MultiByteToWideChar(codePage, flags, text, length, buffer, size, error);
}

std::u16string FaultSystem::FormatSystemMessageW(DWORD code, DWORD languageId) {
    DWORD e;
    return f_.Hit("FormatMessageW", std::to_string(code), &e)
               ? std::u16string()
               : Pass(inner_)->FormatSystemMessageW(code, languageId);
}

DWORD FaultFiles::GetFileAttributesA(const char* path, DWORD* attributes) {
    DWORD e;
    return f_.Hit("GetFileAttributesA", Arg(path), &e)
               ? e
               : Pass(inner_)->GetFileAttributesA(path, attributes);
}

DWORD FaultFiles::GetFileAttributesExA(const char* path, FileAttributeData* data) {
    DWORD e;
    return f_.Hit("GetFileAttributesExA", Arg(path), &e)
               ? e
               : Pass(inner_)->GetFileAttributesExA(path, data);
}

DWORD FaultFiles::RemoveDirectoryA(const char* path) {
    DWORD e;
    return f_.Hit("RemoveDirectoryA", Arg(path), &e) ? e : Pass(inner_)->RemoveDirectoryA(path);
}

DWORD FaultFiles::CopyFileA(const char* existing, const char* target, bool failIfExists) {
    DWORD e;
    return f_.Hit("CopyFileA", Arg(target), &e)
               ? e
               : Pass(inner_)->CopyFileA(existing, target, failIfExists);
}

DWORD FaultFiles::DeleteFileA(const char* path) {
    DWORD e;
    return f_.Hit("DeleteFileA", Arg(path), &e) ? e : Pass(inner_)->DeleteFileA(path);
}

DWORD FaultFiles::MoveFileExA(const char* existing, const char* target, DWORD flags) {
    DWORD e;
    return f_.Hit("MoveFileExA", Arg(existing), &e)
               ? e
               : Pass(inner_)->MoveFileExA(existing, target, flags);
}

DWORD FaultFiles::GetShortPathNameA(const char* longPath, char* buffer, DWORD size, DWORD* error) {
    if (f_.Hit("GetShortPathNameA", Arg(longPath), error)) {
        return 0;
    }
    return Pass(inner_)->GetShortPathNameA(longPath, buffer, size, error);
}

DWORD FaultFiles::GetFullPathNameA(const char* path, char* buffer, DWORD size, DWORD* error) {
    if (f_.Hit("GetFullPathNameA", Arg(path), error)) {
        return 0;
    }
    return Pass(inner_)->GetFullPathNameA(path, buffer, size, error);
}

DWORD FaultFiles::GetLongPathNameA(const char* shortPath, char* buffer, DWORD size, DWORD* error) {
    if (f_.Hit("GetLongPathNameA", Arg(shortPath), error)) {
        return 0;
    }
    return Pass(inner_)->GetLongPathNameA(shortPath, buffer, size, error);
}

DWORD FaultFiles::SetFileAttributesA(const char* path, DWORD attributes) {
    DWORD e;
    return f_.Hit("SetFileAttributesA", Arg(path), &e)
               ? e
               : Pass(inner_)->SetFileAttributesA(path, attributes);
}

DWORD FaultFiles::CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                                     DWORD disposition) {
    DWORD e;
    return f_.Hit("CreateFileA", Arg(path), &e)
               ? e
               : Pass(inner_)->CreateFileAndClose(path, access, shareMode, disposition);
}

std::unique_ptr<ITextReader> FaultFiles::OpenTextForRead(const char* path, DWORD* error) {
    if (f_.Hit("OpenTextForRead", Arg(path), error)) {
        return nullptr;
    }
    return Pass(inner_)->OpenTextForRead(path, error);
}

bool FaultClock::FileTimeToLocalFileTime(const FileTime& utc, FileTime* local) {
    DWORD e;
    return !f_.Hit("FileTimeToLocalFileTime", "", &e) &&
           Pass(inner_)->FileTimeToLocalFileTime(utc, local);
}

bool FaultClock::FileTimeToSystemTime(const FileTime& time, SystemTime* fields) {
    DWORD e;
    return !f_.Hit("FileTimeToSystemTime", "", &e) &&
           Pass(inner_)->FileTimeToSystemTime(time, fields);
}

DWORD FaultFiles::CreateDirectoryA(const char* path) {
    DWORD e;
    return f_.Hit("CreateDirectoryA", Arg(path), &e) ? e : Pass(inner_)->CreateDirectoryA(path);
}

std::unique_ptr<ITextFile> FaultFiles::OpenTextForAppend(const char* path, DWORD* error) {
    if (f_.Hit("OpenTextForAppend", Arg(path), error)) {
        return nullptr;
    }
    return Pass(inner_)->OpenTextForAppend(path, error);
}

}  // namespace zor::os
