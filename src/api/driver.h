// The operation driver behind ZOR_Install, ZOR_Uninstall and ZOR_Upgrade.
#pragma once

#include <cstdint>

namespace zor {

// Checks the arguments and the access key, fills the run state, opens the
// log and writes its header, runs the script and writes the closing banner.
// mode is an OperationMode. Non-zero on success; *resultWord receives the
// error code or the warning bits (nothing when resultWord is null).
int32_t InstallUninstallUpgrade(const char* sourcePath, const char* destPath,
                                const char* iniFilePath, uint32_t dwFlag, int32_t* resultWord,
                                int32_t mode, const void* accessKey);

}  // namespace zor
