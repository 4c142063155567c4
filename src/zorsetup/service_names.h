// Service states and start types as the program shows them.
#pragma once

#include "platform/types.h"

namespace zor::setup {

// "stopped", "starting", "stopping", "running", "paused".
const char* ServiceStateName(os::DWORD state);
// "boot", "system", "automatic", "on demand", "disabled"; "unknown" else.
const char* StartTypeName(os::DWORD start);

}  // namespace zor::setup
