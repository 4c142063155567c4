/*
 * Drives a service's installer module through one process-wide binding. The first operation on the
 * host object loads the library and resolves its entry points; install and upgrade turn the
 * service description into the fixed-size record, while the others pass the bare service name.
 * g_module owns the binding and the object's module_ only borrows it, so destroying the object
 * unloads the library and frees the binding together. Operations report a failure, a caught
 * exception included, as 0.
 */
#include "custominst/custom_installer.h"

#include <memory>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace zor {

namespace {

// Declared before g_instance, so it is destroyed after it at exit: the instance's destructor still
// reaches g_module through ReleaseModule.
std::unique_ptr<CustomInstallerModule> g_module;
std::unique_ptr<CustomInstaller> g_instance;

// The binding, created zeroed on first need; null when it cannot be allocated.
CustomInstallerModule* AcquireModule() {
    if (!g_module) {
        g_module.reset(new (std::nothrow) CustomInstallerModule());
    }
    return g_module.get();
}

// The entry pointers are cleared along with the handle, since they point into code that may no
// longer be mapped.
void UnloadModule(CustomInstallerModule& module) {
    if (module.Module) {
        os::Loader().FreeLibrary(module.Module);
    }
    module = CustomInstallerModule();
}

void ReleaseModule() {
    if (g_module) {
        UnloadModule(*g_module);
        g_module.reset();
    }
}

template <typename Entry>
bool Resolve(os::HMODULE module, const char* name, Entry* entry) {
    os::DWORD error = 0;
    os::FarProc proc = os::Loader().GetProcAddress(module, name, &error);
    *entry = reinterpret_cast<Entry>(proc);
    return proc != nullptr;
}

bool Loaded(const CustomInstallerModule* module) {
    return module && module->Module;
}

// 0 stands both for an entry that answered 0 and for one that could not be called, so the
// operations need only one test.
template <typename Entry, typename... Args>
int32_t Call(const CustomInstallerModule* module, Entry entry, Args... args) {
    if (!Loaded(module) || !entry) {
        return 0;
    }
    return entry(args...);
}

}  // namespace

CustomInstaller::CustomInstaller(std::string path) : path_(std::move(path)) {}

CustomInstaller::~CustomInstaller() {
    try {
        if (module_) {
            ReleaseModule();
        }
        module_ = nullptr;
        path_.clear();
    } catch (...) {
        // Releasing never fails as far as the callers know.
    }
}

int32_t CustomInstaller::BindModule() {
    try {
        if (path_.empty()) {
            return 0;
        }
        module_ = AcquireModule();
        if (!module_) {
            return 0;
        }
        if (module_->Module) {
            return 1;
        }
        // A path stored in quotes is loaded from the path inside them, as
        // the image path is handed on; the stored path stays as written.
        std::string path = path_;
        // A stored path of just two quotes passes the first empty test and becomes empty here,
        // hence the second one.
        RemoveOuterQuotes(path);
        if (path.empty()) {
            return 0;
        }
        os::DWORD error = 0;
        // Given a full path, this flag makes the loader look for the module's own dependencies in
        // the module's directory instead of the program's.
        os::HMODULE handle =
            os::Loader().LoadLibraryExA(path.c_str(), os::kLoadWithAlteredSearchPath, &error);
        // module_ stays set with no library behind it, so later operations skip BindModule and get
        // 0 from Call: a failed load is not tried again by this object.
        if (!handle) {
            return 0;
        }
        CustomInstallerModule& m = *module_;
        // All twelve names must resolve, even those of entries that are never called; a single
        // missing one fails the bind.
        bool all = true;
        all &= Resolve(handle, "_0003_", &m.Entry0003);
        all &= Resolve(handle, "_0001_", &m.Entry0001);
        all &= Resolve(handle, "_0002_", &m.Entry0002);
        all &= Resolve(handle, "_0004_", &m.Entry0004);
        all &= Resolve(handle, "_0006_", &m.Entry0006);
        all &= Resolve(handle, "_0005_", &m.Entry0005);
        all &= Resolve(handle, "_0007_", &m.Entry0007);
        all &= Resolve(handle, "_0008_", &m.Entry0008);
        all &= Resolve(handle, "_0009_", &m.Entry0009);
        all &= Resolve(handle, "_0010_", &m.Entry0010);
        all &= Resolve(handle, "_0011_", &m.Entry0011);
        all &= Resolve(handle, "_0012_", &m.Entry0012);
        // Set before the test of all, because UnloadModule frees the library only through this
        // field.
        m.Module = handle;
        if (!all) {
            UnloadModule(m);
            return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t CustomInstaller::PassRecord(const CustomInstallerSrvData& srvData, bool upgrade) {
    try {
        if (!module_ && !BindModule()) {
            return 0;
        }
        if (!module_) {
            return 0;
        }
        // The record lives in this stack frame, so the pointer given to the module is good only
        // until the entry returns.
        CustomInstallerSrvRecord record;
        if (!BuildCustomInstallerSrvRecord(srvData, &record)) {
            return 0;
        }
        const CustomInstallerSrvRecord* p = &record;
        return Call(module_, upgrade ? module_->Entry0006 : module_->Entry0002, p) != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t CustomInstaller::Install(const CustomInstallerSrvData& srvData) {
    return PassRecord(srvData, false);
}

int32_t CustomInstaller::Upgrade(const CustomInstallerSrvData& srvData) {
    return PassRecord(srvData, true);
}

int32_t CustomInstaller::Uninstall(const char* srvName) {
    try {
        if ((!module_ && !BindModule()) || !module_) {
            return 0;
        }
        return Call(module_, module_->Entry0004, srvName) != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Makes three calls in a fixed order: _0003_, then _0008_ or _0009_ with the name, then _0001_.
// The first 0 ends the sequence, so _0001_ runs only after the middle call succeeded.
int32_t CustomInstaller::StartOrStop(const char* srvName, bool start) {
    try {
        if ((!module_ && !BindModule()) || !module_) {
            return 0;
        }
        if (Call(module_, module_->Entry0003) == 0) {
            return 0;
        }
        if (Call(module_, start ? module_->Entry0008 : module_->Entry0009, srvName) == 0) {
            return 0;
        }
        return Call(module_, module_->Entry0001) != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t CustomInstaller::Start(const char* srvName) {
    return StartOrStop(srvName, true);
}

int32_t CustomInstaller::Stop(const char* srvName) {
    return StartOrStop(srvName, false);
}

uint32_t CustomInstaller::LastError() {
    try {
        // Unlike the operations, this does not bind: asking before the first operation loads
        // nothing.
        if (!module_ || !Loaded(module_) || !module_->Entry0005) {
            return 0xFFFFFFFFu;
        }
        return module_->Entry0005();
    } catch (...) {
        return 0xFFFFFFFFu;
    }
}

CustomInstaller* GetCustomInstaller(std::string path) {
    try {
        if (!g_instance) {
            g_instance.reset(new (std::nothrow) CustomInstaller(std::move(path)));
        }
        return g_instance.get();
    } catch (...) {
        return nullptr;
    }
}

// Pointers handed out earlier by GetCustomInstaller dangle after this; its next call makes a new
// object and takes that call's path.
void ReleaseCustomInstaller() {
    try {
        g_instance.reset();
    } catch (...) {
        // Errors of the release are swallowed.
    }
}

}  // namespace zor
