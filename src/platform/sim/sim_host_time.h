// Times of host files as FILETIMEs and back, the same in every run (the
// host's file clock is related to the system clock by whole seconds).
#pragma once

#include <filesystem>

#include "platform/types.h"

namespace zor::sim {

os::FileTime FileTimeFromHost(std::filesystem::file_time_type time);
std::filesystem::file_time_type HostFromFileTime(const os::FileTime& time);

}  // namespace zor::sim
