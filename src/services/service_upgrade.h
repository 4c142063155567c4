// Bringing the script's existing NT services in line with it.
#pragma once

#include <cstdint>

#include "base/service_data.h"

namespace zor {

// Stops the manager services, reconfigures every service of the array in
// place (or has its custom installer upgrade it), places its tag anew and
// restarts it, re-creates a service that has gone, removes empty
// "DependOnGroup" values and starts the manager services again. Sets
// NeedReboot in *resultWord whenever a stop or start did not go as planned
// or a manager service is touched; once set, nothing more is stopped or
// started. 1 on success, 0 on failure.
int32_t UpgradeNTServices(const ServiceData* records, int32_t count, int32_t* resultWord);

}  // namespace zor
