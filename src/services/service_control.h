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

// Stops a service and waits while it is stop pending. 1 when it is stopped
// or has left the stop pending state, or does not exist, is marked for
// deletion or is not running; 0 otherwise.
int32_t StopService(os::SC_HANDLE service);

// Deletes a service by name, stopping it first unless the NeedReboot bit of
// *resultWord is set. 1 when it is gone or marked for deletion, 0 otherwise.
int32_t DeleteService(os::SC_HANDLE manager, const char* name, int32_t* resultWord);

// Starts (mode 1) or stops (mode 0) the first count services of names; a
// service the manager does not know is handed to the custom installer
// module that installed it. 1, or 0 when any of them failed.
int32_t StartStopServices(std::vector<std::string> names, int32_t count, int32_t mode);

}  // namespace zor
