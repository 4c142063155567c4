#include "support/fault_sweep.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace zor::test {

os::DWORD RealErrorOf(const std::string& op, long k) {
    // Access denied, sharing violation, file not found, disk full, the
    // database locked, a service that does not answer, and their kin.
    static const std::map<std::string, std::vector<os::DWORD>> errors = {
        {"GetFileAttributesA", {5, 2, 32}},
        {"GetFileAttributesExA", {5, 2, 32}},
        {"CreateDirectoryA", {5, 112}},
        {"RemoveDirectoryA", {5, 145, 32}},
        {"CopyFileA", {5, 32, 112}},
        {"DeleteFileA", {5, 32}},
        {"MoveFileExA", {5, 32, 112}},
        {"GetShortPathNameA", {5, 2}},
        {"GetFullPathNameA", {5, 2}},
        {"GetLongPathNameA", {5, 2}},
        {"SetFileAttributesA", {5, 2}},
        {"CreateFileA", {5, 32, 112}},
        {"OpenTextForAppend", {5, 32, 112}},
        {"OpenTextForRead", {5, 32}},
        {"GetPrivateProfileSectionA", {5, 32}},
        {"WritePrivateProfileSectionA", {5, 112, 32}},
        {"RegOpenKeyExA", {5, 2}},
        {"RegOpenKeyA", {5, 2}},
        {"RegCreateKeyExA", {5, 1021}},
        {"RegSetValueExA", {5, 1021}},
        {"RegQueryValueExA", {5, 2}},
        {"RegDeleteValueA", {5, 2}},
        {"RegDeleteKeyA", {5, 2}},
        {"RegEnumValueA", {5}},
        {"RegQueryInfoKeyA", {5}},
        {"OpenSCManagerA", {5}},
        {"LockServiceDatabase", {1055}},
        {"CreateServiceA", {5, 1055}},
        {"OpenServiceA", {5, 1060}},
        {"ChangeServiceConfigA", {5, 1055}},
        {"StartServiceA", {1053, 5}},
        {"ControlService", {1053, 1061}},
        {"QueryServiceStatus", {5, 1053}},
        {"DeleteService", {5, 1072}},
        {"GetFileVersionInfoSizeA", {2, 5}},
        {"GetFileVersionInfoA", {5, 32}},
        {"VerQueryValueA", {1813}},
        {"LoadLibraryExA", {126, 193}},
        {"GetProcAddress", {127}},
        {"FormatMessageA", {317}},
        {"FormatMessageW", {317}},
        {"MultiByteToWideChar", {1113}},
        {"FileTimeToLocalFileTime", {87}},
        {"FileTimeToSystemTime", {87}},
        // SetupAPI answers Win32 errors, COM and the network configuration
        // engine HRESULTs (a Win32 error number would read as a success).
        {"SetupOpenInfFileW", {2, 5}},
        {"SetupFindFirstLineW", {0xE0000102u}},
        {"SetupGetStringFieldW", {13}},
        {"SetupCopyOEMInfW", {5, 112}},
        {"CoInitialize", {0x8007000Eu, 0x80010106u}},
        {"CoCreateInstance", {0x80040154u, 0x80070005u}},
        {"CoTaskMemAlloc", {0x8007000Eu}},
        {"AcquireWriteLock", {0x8004A024u, 0x80070005u}},
        {"Initialize", {0x8004A022u, 0x80004005u}},
        {"Uninitialize", {0x80004005u}},
        {"Apply", {0x80004005u, 0x80070005u}},
        {"Install", {0x80070005u, 0x80004005u}},
        {"DeInstall", {0x80070005u}},
        {"FindComponent", {0x80004005u}},
        {"QueryNetCfgClass", {0x80004002u}},
    };
    // Calls that have no failure to give: the releases (they fail only
    // for a bad handle) and the system's version and architecture (fixed
    // answers for a structure of the right size).
    static const std::set<std::string> never = {
        "RegCloseKey",      "CloseServiceHandle",  "UnlockServiceDatabase", "FreeLibrary",
        "ReleaseWriteLock", "GetNativeSystemInfo", "RtlGetVersion",         "GetVersionExA"};
    if (never.count(op) != 0) {
        return 0;
    }
    const auto it = errors.find(op);
    if (it == errors.end()) {
        return 5;
    }
    return it->second[static_cast<size_t>(k) % it->second.size()];
}

std::vector<long> SweepPoints(long calls, long samples) {
    long stride = calls / std::max(1L, samples);
    if (const char* s = std::getenv("ZORSET_SWEEP_STRIDE")) {
        stride = std::atol(s);
    }
    stride = std::max(1L, stride);
    std::vector<long> points;
    // Odd offsets, so that samples of different runs land on different calls.
    for (long k = 1 + (stride > 2 ? stride / 3 : 0); k <= calls; k += stride) {
        points.push_back(k);
    }
    if (points.empty() || points.back() != calls) {
        points.push_back(calls);
    }
    return points;
}

}  // namespace zor::test
