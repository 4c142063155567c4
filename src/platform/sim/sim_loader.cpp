#include "platform/sim/sim_loader.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstdint>

namespace zor::sim {

namespace {

// The host's own handle of a module, or null where the host has no dynamic
// loader this machine can use (a Windows host: its modules are not opened).
void* HostOpen(const std::filesystem::path& host) {
#if defined(_WIN32)
    (void)host;
    return nullptr;
#else
    return dlopen(host.string().c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* HostSymbol(void* handle, const char* name) {
#if defined(_WIN32)
    (void)handle;
    (void)name;
    return nullptr;
#else
    return dlsym(handle, name);
#endif
}

void HostClose(void* handle) {
#if defined(_WIN32)
    (void)handle;
#else
    dlclose(handle);
#endif
}

}  // namespace

SimLoader::~SimLoader() {
    for (const auto& [module, count] : loaded_) {
        m_.ReleaseImages(Holder(module));
    }
}

std::string SimLoader::Holder(os::HMODULE module) {
    return "module " + std::to_string(reinterpret_cast<uintptr_t>(module));
}

// The host's loader finds a module's own dependencies; the search-order
// flags have no further meaning here.
os::HMODULE SimLoader::LoadLibraryExA(const char* path, DWORD /*flags*/, DWORD* error) {
    if (!path) {
        *error = os::kErrorInvalidParameter;
        return nullptr;
    }
    ResolvedPath r = m_.Resolve(path);
    if (!*path || r.error != 0 || !r.exists) {
        *error = os::kErrorModNotFound;
        return nullptr;
    }
    if (r.isDirectory) {
        *error = os::kErrorAccessDenied;
        return nullptr;
    }
    void* handle = HostOpen(r.host);
    if (!handle) {
        // The file is there but is no module of this machine.
        *error = os::kErrorBadExeFormat;
        return nullptr;
    }
    auto module = reinterpret_cast<os::HMODULE>(handle);
    // The module's file is mapped while the module is loaded: it can be
    // renamed, not written over or deleted.
    if (++loaded_[module] == 1) {
        m_.HoldImage(path, Holder(module), false);
    }
    *error = os::kErrorSuccess;
    return module;
}

os::FarProc SimLoader::GetProcAddress(os::HMODULE module, const char* name, DWORD* error) {
    if (loaded_.find(module) == loaded_.end()) {
        *error = os::kErrorModNotFound;
        return nullptr;
    }
    if (!name) {
        *error = os::kErrorProcNotFound;
        return nullptr;
    }
    void* symbol = HostSymbol(reinterpret_cast<void*>(module), name);
    if (!symbol) {
        *error = os::kErrorProcNotFound;
        return nullptr;
    }
    *error = os::kErrorSuccess;
    return reinterpret_cast<os::FarProc>(symbol);
}

DWORD SimLoader::FreeLibrary(os::HMODULE module) {
    auto it = loaded_.find(module);
    if (it == loaded_.end()) {
        return os::kErrorModNotFound;
    }
    HostClose(reinterpret_cast<void*>(module));
    if (--it->second == 0) {
        loaded_.erase(it);
        m_.ReleaseImages(Holder(module));
    }
    return os::kErrorSuccess;
}

}  // namespace zor::sim
