/*
 * Keeps the process-wide platform, filled from Default() on first use.
 */
#include "platform/platform.h"

namespace zor::os {

namespace {
Platform g_current;
bool g_installed = false;
}  // namespace

const Platform& Current() {
    if (!g_installed) {
        g_current = Default();
        g_installed = true;
    }
    return g_current;
}

Platform Install(const Platform& platform) {
    // Read through Current(), so even a first install gives back the default, not null services.
    Platform previous = Current();
    g_current = platform;
    g_installed = true;
    return previous;
}

}  // namespace zor::os
