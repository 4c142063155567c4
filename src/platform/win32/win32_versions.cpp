/*
 * Reads a file's version resource in three steps: ask for its size, load it into a buffer of that
 * size, then take the fixed version information out of the buffer.
 */
#include "platform/win32/win32_versions.h"

#include <cstring>

#include "platform/win32/win.h"

#include <winver.h>

namespace zor::win32 {

static_assert(sizeof(VS_FIXEDFILEINFO) == sizeof(os::VsFixedFileInfo), "VS_FIXEDFILEINFO");

DWORD Win32Versions::GetFileVersionInfoSizeA(const char* path, DWORD* error) {
    ::DWORD handle = 0;
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetFileVersionInfoSizeA(path, &handle);
    if (n == 0 && error) {
        *error = ::GetLastError();
    }
    return n;
}

DWORD Win32Versions::GetFileVersionInfoA(const char* path, DWORD size, void* data) {
    return ::GetFileVersionInfoA(path, 0, size, data) ? ERROR_SUCCESS : ::GetLastError();
}

bool Win32Versions::QueryFixedFileInfo(const void* block, os::VsFixedFileInfo* info) {
    void* value = nullptr;
    UINT length = 0;
    char root[] = "\\";
    // A block without fixed information, or with too little of it, is refused before the copy
    // could read beyond it.
    if (!::VerQueryValueA(block, root, &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return false;
    }
    // value points into block, so the copy lets info outlive it.
    std::memcpy(info, value, sizeof *info);
    return true;
}

}  // namespace zor::win32
