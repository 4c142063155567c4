// The Windows build: ZORSet64.dll is loaded and its exports found by name,
// as any setup program does (through the platform's module loader).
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

}  // namespace zor::setup
