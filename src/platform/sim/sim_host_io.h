// The simulated machine's writes of host files, and what a failure of the
// host's file system is on the machine.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/types.h"

namespace zor::sim {

// The Win32 error of a host errno: a full disk (or quota) is 112, a device
// that failed to read or write is 1117, a name longer than a directory entry
// holds is not found (2, as Wine answers one), and everything else, a
// permission problem first, is access denied.
os::DWORD Win32ErrorOfHost(int hostErrno);

// Copies the host file from onto to (made, or emptied and written again):
// 0, or the Win32 error of the host's failure. A copy cut short by a failure
// is removed: nothing is left under the target's name.
os::DWORD CopyHostFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes bytes as the whole of the host file host, with the same answers.
os::DWORD WriteHostFile(const std::filesystem::path& host, std::string_view bytes);

}  // namespace zor::sim
