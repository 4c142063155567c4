#include "platform/decorators/fault_loader.h"

namespace zor::os {

namespace {
std::string_view Arg(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}
}  // namespace

HMODULE FaultLoader::LoadLibraryExA(const char* path, DWORD flags, DWORD* error) {
    if (f_.Hit("LoadLibraryExA", Arg(path), error)) {
        return nullptr;
    }
    return Pass(inner_)->LoadLibraryExA(path, flags, error);
}

FarProc FaultLoader::GetProcAddress(HMODULE module, const char* name, DWORD* error) {
    if (f_.Hit("GetProcAddress", Arg(name), error)) {
        return nullptr;
    }
    return Pass(inner_)->GetProcAddress(module, name, error);
}

DWORD FaultLoader::FreeLibrary(HMODULE module) {
    DWORD e;
    return f_.Hit("FreeLibrary", "", &e) ? e : Pass(inner_)->FreeLibrary(module);
}

}  // namespace zor::os
