// The exit codes of zorsetup, which deployment tools can act on. On
// Windows they are the numbers Windows installers use; on Linux the same
// meanings take the low 8 bits of those numbers, which is also what a Linux
// parent sees of the Windows program run under Wine.
#pragma once

namespace zor::setup {

#ifdef _WIN32
constexpr int kExitSuccess = 0;
constexpr int kExitRestartNeeded = 3010;  // ERROR_SUCCESS_REBOOT_REQUIRED
constexpr int kExitCancelled = 1602;      // ERROR_INSTALL_USEREXIT
constexpr int kExitFailed = 1603;         // ERROR_INSTALL_FAILURE
constexpr int kExitNotInstalled = 1605;   // ERROR_UNKNOWN_PRODUCT
constexpr int kExitRefused = 1639;        // ERROR_INVALID_COMMAND_LINE
constexpr int kExitLeftovers = 1;         // roundtrip: something removed or left behind
#else
constexpr int kExitSuccess = 0;
constexpr int kExitRestartNeeded = 194;  // 3010 & 0xFF
constexpr int kExitCancelled = 66;       // 1602 & 0xFF
constexpr int kExitFailed = 67;          // 1603 & 0xFF
constexpr int kExitNotInstalled = 69;    // 1605 & 0xFF
constexpr int kExitRefused = 103;        // 1639 & 0xFF
constexpr int kExitLeftovers = 1;
#endif

// The table for --help and the README.
inline constexpr const char* kExitCodeHelp =
    "Exit codes (Windows / Linux):\n"
    "     0 /   0  success\n"
    "  3010 / 194  success; a restart is needed to finish\n"
    "  1602 /  66  cancelled (Ctrl-C): stopped between two records; repair finishes the job\n"
    "  1603 /  67  the operation failed (or check found problems)\n"
    "  1605 /  69  not installed: status found no installation, uninstall no product at DEST,\n"
    "              upgrade no install location\n"
    "  1639 / 103  refused: bad arguments, wrong access key, unreadable input, no such machine\n"
    "     1 /   1  roundtrip: something removed or left behind beyond what is expected\n";

}  // namespace zor::setup
