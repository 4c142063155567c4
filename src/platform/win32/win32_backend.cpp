// The Windows build's platform: the real system.
#include "platform/platform.h"
#include "platform/win32/win32_core.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_versions.h"
#include "platform/win32/win32_setupapi.h"
#include "platform/win32/win32_netcfg.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_loader.h"

namespace zor::os {

// Builds the table on the first call and hands every later caller the same one. The statics are
// local, so the compiler guards their first use between threads.
const Platform& Default() {
    static win32::Win32System system;
    static win32::Win32Clock clock;
    static win32::Win32Debug debug;
    static win32::Win32Files files;
    static win32::Win32Profile profile;
    static win32::Win32Registry registry;
    static win32::Win32Versions versions;
    static win32::Win32SetupApi setupapi;
    static win32::Win32NetCfg netcfg;
    static win32::Win32Services services;
    static win32::Win32Loader loader;
    // Defined last because it stores the addresses of the objects above; being the last built, it
    // is also the first destroyed, and so does not outlive them at exit.
    static const Platform platform{&system,   &clock,    &debug,  &files,    &profile, &registry,
                                   &versions, &setupapi, &netcfg, &services, &loader};
    return platform;
}

}  // namespace zor::os
