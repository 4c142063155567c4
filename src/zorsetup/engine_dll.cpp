// The Windows build: ZORSet64.dll is loaded and its exports found by name,
// as any setup program does (through the platform's module loader).
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "zorsetup/engine.h"

namespace zor::setup {

namespace {

template <typename T>
bool Find(os::HMODULE module, const char* name, T* entry, std::string* error) {
    os::DWORD code = 0;
    os::FarProc proc = os::Loader().GetProcAddress(module, name, &code);
    if (proc == nullptr) {
        *error = std::string("ZORSet64.dll has no export ") + name + " (error " +
                 std::to_string(code) + ")";
        return false;
    }
    *entry = reinterpret_cast<T>(proc);
    return true;
}

}  // namespace

bool LoadEngine(Engine* engine, std::string* error) {
    os::DWORD code = 0;
    // The system's search order: the program's folder first.
    os::HMODULE module = os::Loader().LoadLibraryExA("ZORSet64.dll", 0, &code);
    if (module == nullptr) {
        *error = "cannot load ZORSet64.dll (error " + std::to_string(code) +
                 "): put it beside zorsetup.exe";
        return false;
    }
    return Find(module, "ZOR_Install", &engine->Install, error) &&
           Find(module, "ZOR_Uninstall", &engine->Uninstall, error) &&
           Find(module, "ZOR_Upgrade", &engine->Upgrade, error) &&
           Find(module, "ZOR_RegisterProgressCallback", &engine->RegisterProgressCallback, error) &&
           Find(module, "ZOR_DefineSetupVariable", &engine->DefineSetupVariable, error) &&
           Find(module, "ZOR_DeleteSetupVariable", &engine->DeleteSetupVariable, error);
}

std::string EngineVersion() {
    // A bare name is looked for as LoadLibrary looks: the program's folder
    // first.
    os::DWORD error = 0;
    const os::DWORD size = os::Versions().GetFileVersionInfoSizeA("ZORSet64.dll", &error);
    std::vector<unsigned char> data(size);
    os::VsFixedFileInfo info{};
    if (size == 0 || os::Versions().GetFileVersionInfoA("ZORSet64.dll", size, data.data()) != 0 ||
        !os::Versions().QueryFixedFileInfo(data.data(), &info)) {
        return "unknown (ZORSet64.dll not found beside zorsetup.exe, or without a version)";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u (ZORSet64.dll)", info.dwFileVersionMS >> 16,
                  info.dwFileVersionMS & 0xFFFF, info.dwFileVersionLS >> 16,
                  info.dwFileVersionLS & 0xFFFF);
    return text;
}

}  // namespace zor::setup
