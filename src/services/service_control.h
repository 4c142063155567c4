#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/services.h"
namespace zor {
int32_t StartService(os::SC_HANDLE);
int32_t StopService(os::SC_HANDLE);
int32_t DeleteService(os::SC_HANDLE manager, const char* name, int32_t* resultWord);
int32_t StartStopServices(std::vector<std::string> names, int32_t count, int32_t mode);
}  // namespace zor
