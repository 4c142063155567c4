/*
 * Lets module loading, export lookup and unloading fail on demand: each call asks the injector
 * inside a BackendScope and goes on to the wrapped loader only when no fault is due. Load and
 * lookup report it as null plus *error, unloading as its return value.
 */
#include "platform/decorators/fault_loader.h"

namespace zor::os {

namespace {
std::string_view Arg(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}
}  // namespace

HMODULE FaultLoader::LoadLibraryExA(const char* path, DWORD flags, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("LoadLibraryExA", Arg(path), error)) {
        return nullptr;
    }
    return inner_.LoadLibraryExA(path, flags, error);
}

FarProc FaultLoader::GetProcAddress(HMODULE module, const char* name, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("GetProcAddress", Arg(name), error)) {
        return nullptr;
    }
    return inner_.GetProcAddress(module, name, error);
}

DWORD FaultLoader::FreeLibrary(HMODULE module) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("FreeLibrary", "", &e) ? e : inner_.FreeLibrary(module);
}

}  // namespace zor::os
