/*
 * Loads modules, finds their functions and frees them, passing the system's module handle through
 * as the interface's own type. Both lookups write *error on success as well as failure, so the
 * pointer must not be null.
 */
#include "platform/win32/win32_loader.h"

#include "platform/win32/win.h"

namespace zor::win32 {

os::HMODULE Win32Loader::LoadLibraryExA(const char* path, os::DWORD flags, os::DWORD* error) {
    HMODULE module = ::LoadLibraryExA(path, nullptr, flags);
    *error = module ? ERROR_SUCCESS : ::GetLastError();
    return reinterpret_cast<os::HMODULE>(module);
}

os::FarProc Win32Loader::GetProcAddress(os::HMODULE module, const char* name, os::DWORD* error) {
    FARPROC proc = ::GetProcAddress(reinterpret_cast<HMODULE>(module), name);
    *error = proc ? ERROR_SUCCESS : ::GetLastError();
    return reinterpret_cast<os::FarProc>(proc);
}

// Drops one reference; functions found in the module must not be called once the last is gone.
os::DWORD Win32Loader::FreeLibrary(os::HMODULE module) {
    return ::FreeLibrary(reinterpret_cast<HMODULE>(module)) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace zor::win32
