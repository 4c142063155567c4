// Starting, stopping and deleting services, with bounded polls of their
// pending states on the platform's clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace zor {

// Access rights the control operations open the manager and services with.
constexpr os::DWORD kManagerAccess = os::kScManagerAllAccess;
constexpr os::DWORD kServiceAccess = os::kServiceAllAccess;

// Starts a service and waits while it is start pending. 1 when it runs or
// has left the start pending state, 0 otherwise.
int32_t StartService(os::SC_HANDLE service);

// Stops a service and waits while it is stop pending (or still answers
// running after taking the control). 1 when it is stopped or has left those
// states, or does not exist, is marked for deletion or is not running; 0
// otherwise. *stopped (when given) tells whether this call stopped a
// running service.
int32_t StopService(os::SC_HANDLE service, bool* stopped = nullptr);

// Deletes a service by name, stopping it first unless the NeedReboot bit of
// *resultWord is set. 1 when it is gone or marked for deletion, 0 otherwise.
int32_t DeleteService(os::SC_HANDLE manager, const char* name, int32_t* resultWord);

// What StartStopServices did, for a caller that undoes it later.
struct StartStopReport {
    // The names this call stopped from running (mode 0) or started (mode
    // 1); a custom installer's service when its module did it.
    std::vector<std::string> changed;
    // The names that failed, and of them those the manager does not know
    // and no custom installer handles.
    int32_t failures = 0;
    int32_t missing = 0;
    // True when something failed other than a service that does not exist.
    bool FailedBeyondMissing() const { return failures > missing; }
};

// Starts (mode 1) or stops (mode 0) the first count services of names; a
// service the manager does not know is handed to the custom installer
// module that installed it. 1, or 0 when any of them failed (the run as a
// whole too: the manager could not be opened, not an NT system), which
// report then counts as a failure beyond a missing service.
int32_t StartStopServices(std::vector<std::string> names, int32_t count, int32_t mode,
                          StartStopReport* report = nullptr);

}  // namespace zor
