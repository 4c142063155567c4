// Dynamic loading of modules.
#pragma once

#include "platform/types.h"

namespace zor::os {

// A loaded module. Opaque: a backend gives it meaning.
struct ModuleObject;
using HMODULE = ModuleObject*;

// An export as found; the caller casts it to the entry point's own type.
using FarProc = void (*)();

// LoadLibraryExA flags.
constexpr DWORD kLoadWithAlteredSearchPath = 0x8;

class ILoader {
  public:
    virtual ~ILoader() = default;

    // LoadLibraryExA: the module, or null with *error (126 missing, 193 not
    // a module of this machine, ...).
    virtual HMODULE LoadLibraryExA(const char* path, DWORD flags, DWORD* error) = 0;
    // GetProcAddress by name: the export, or null with *error (127).
    virtual FarProc GetProcAddress(HMODULE module, const char* name, DWORD* error) = 0;
    // FreeLibrary: kErrorSuccess or the error.
    virtual DWORD FreeLibrary(HMODULE module) = 0;
};

}  // namespace zor::os
