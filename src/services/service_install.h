// Creating the script's NT services through the service control manager.
#pragma once

#include <cstdint>

#include "base/service_data.h"

namespace zor {

// Creates every service of the array (or hands it to its custom installer),
// holding the service database lock for the whole run: places each new tag
// in its group's order, writes the group dependency and removes empty
// "DependOnGroup" values. Sets NeedReboot in *resultWord for a manager
// service, -21 on a memory failure. 1 on success, 0 on failure.
int32_t InstallNTServices(const ServiceData* records, int32_t count, int32_t* resultWord);

// True when the name is one of the run's manager names (exact match); a
// null or empty name never is.
bool IsManagerName(const char* name);

}  // namespace zor
