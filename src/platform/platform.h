// The platform seam: every call the core makes to the operating system goes
// through one of these services. Each operation mirrors the Windows call it
// stands for and answers with the same Win32 error numbers on every backend.
#pragma once

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/loader.h"
#include "platform/netcfg.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/setupapi.h"
#include "platform/system.h"
#include "platform/versions.h"

namespace zor::os {

// One machine's services. A backend owns the objects; this is a view.
struct Platform {
    ISystem* system = nullptr;
    IClock* clock = nullptr;
    IDebug* debug = nullptr;
    IFileSystem* files = nullptr;
    IProfile* profile = nullptr;
    IRegistry* registry = nullptr;
    IVersions* versions = nullptr;
    ISetupApi* setupapi = nullptr;
    INetCfg* netcfg = nullptr;
    IServices* services = nullptr;
    ILoader* loader = nullptr;
};

// The process-wide platform the core uses. The library is process-wide by
// nature; tests and the front end install another one for a scope.
const Platform& Current();

// Installs a platform and gives back the previous one.
Platform Install(const Platform& platform);

// Installs a platform for the lifetime of the guard.
class ScopedPlatform {
  public:
    explicit ScopedPlatform(const Platform& platform) : previous_(Install(platform)) {}
    ~ScopedPlatform() { Install(previous_); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  private:
    Platform previous_;
};

// Shorthands for the core.
inline ISystem& System() {
    return *Current().system;
}
inline IClock& Clock() {
    return *Current().clock;
}
inline IDebug& Debug() {
    return *Current().debug;
}
inline IFileSystem& Files() {
    return *Current().files;
}
inline IProfile& Profile() {
    return *Current().profile;
}
inline IRegistry& Registry() {
    return *Current().registry;
}
inline IVersions& Versions() {
    return *Current().versions;
}
inline ISetupApi& SetupApi() {
    return *Current().setupapi;
}
inline INetCfg& NetCfg() {
    return *Current().netcfg;
}
inline IServices& Services() {
    return *Current().services;
}
inline ILoader& Loader() {
    return *Current().loader;
}

// The backend this build was made with, created on first use: the real
// system in the Windows build, a simulated machine in the native build.
const Platform& Default();

}  // namespace zor::os
