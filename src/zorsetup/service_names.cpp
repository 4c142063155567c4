/*
 * Maps service states and start types to string literals that need no freeing; any state without
 * its own case reads as "paused".
 */
#include "zorsetup/service_names.h"

#include "platform/services.h"

namespace zor::setup {

const char* ServiceStateName(os::DWORD state) {
    switch (state) {
        case os::kServiceStopped:
            return "stopped";
        case os::kServiceStartPending:
            return "starting";
        case os::kServiceStopPending:
            return "stopping";
        case os::kServiceRunning:
            return "running";
        default:
            return "paused";
    }
}

const char* StartTypeName(os::DWORD start) {
    static const char* kStart[] = {"boot", "system", "automatic", "on demand", "disabled"};
    // Start value 2 gives "automatic"; 5 and above, including 0xFFFFFFFF, skip the table.
    return start < 5 ? kStart[start] : "unknown";
}

}  // namespace zor::setup
