// Removing the script's NT services.
#pragma once

#include <cstdint>

#include "base/service_data.h"

namespace zor {

// Deletes every service of the array (or has its custom installer remove
// it), taking a tag the script placed out of its group's order first. Sets
// NeedReboot in *resultWord for a manager service; once set, services are
// deleted without being stopped. Works through all records; 1 when every
// delete succeeded, 0 otherwise.
int32_t UninstallNTServices(const ServiceData* records, int32_t count, int32_t* resultWord);

}  // namespace zor
