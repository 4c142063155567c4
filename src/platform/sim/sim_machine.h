// A simulated Windows machine kept in a host folder.
//
// Drive letters map to subfolders of the root (C: is <root>/c), names are
// matched without regard to case and keep the spelling they were created
// with. What the host file system cannot hold (read-only attributes, the
// system's version and directories, the clock, debug output) lives in this
// object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_netcfg_state.h"
#include "platform/types.h"

namespace zor::sim {

class RegistryTree;

using os::BYTE;
using os::DWORD;
using os::WORD;

// What GetVersionExA and GetNativeSystemInfo report.
struct SimOs {
    DWORD major = 6;
    DWORD minor = 1;
    DWORD build = 7601;
    DWORD platformId = os::kVerPlatformWin32Nt;
    BYTE productType = os::kVerNtWorkstation;
    WORD nativeArchitecture = os::kProcessorArchitectureAmd64;
    std::string csdVersion = "Service Pack 1";
    // kernel32 exports GetNativeSystemInfo (absent before XP).
    bool hasNativeSystemInfo = true;
    // GetVersionExA accepts the extended structure (not before NT4 SP6).
    bool extendedVersionInfo = true;
    // GetVersionExA works at all.
    bool versionQuery = true;
    // GetACP; the machine converts texts of Windows-1252 only.
    os::UINT ansiCodePage = 1252;
};

// Where a Windows path leads on the host.
struct ResolvedPath {
    DWORD error = 0;            // 0, or 2/3/123 when the path cannot be reached
    std::filesystem::path host; // valid when error is 0
    bool exists = false;        // the last component exists
    bool isDirectory = false;
    bool trailingSeparator = false;
};

class SimMachine {
public:
    // Opens (or creates) a machine rooted at the host folder; C: always exists.
    explicit SimMachine(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    SimOs os;
    std::string windowsDirectory = "C:\\Windows";
    std::string systemDirectory = "C:\\Windows\\system32";
    std::string currentDirectory = "C:\\";

    // ---- Paths and files -------------------------------------------------
    // Absolute form of a Windows path: separators unified, relative paths
    // taken from the current directory, "." and ".." folded.
    std::string FullPath(std::string_view winPath) const;
    ResolvedPath Resolve(std::string_view winPath) const;
    // Attributes beyond directory-or-file, kept per file (read-only, ...).
    DWORD ExtraAttributes(const std::filesystem::path& host) const;
    void SetExtraAttributes(const std::filesystem::path& host, DWORD attributes);
    void ForgetAttributes(const std::filesystem::path& host);

    // Conveniences for tests and the front end (Windows paths).
    bool MakeDirectories(std::string_view winPath);
    bool WriteFile(std::string_view winPath, std::string_view bytes);
    std::optional<std::string> ReadFile(std::string_view winPath) const;
    bool SetReadOnly(std::string_view winPath, bool readOnly);

    // ---- Clock -----------------------------------------------------------
    void SetLocalTime(const os::SystemTime& time);
    os::SystemTime LocalTime() const;
    void Advance(uint64_t milliseconds);
    DWORD TickCount() const { return static_cast<DWORD>(ticks_); }

    // ---- Registry ----------------------------------------------------------
    // The machine's registry, kept in <root>/registry.reg as REGEDIT4 text
    // (read when first used, written whole after every change).
    RegistryTree& registry();

    // ---- Debug output ----------------------------------------------------
    std::vector<std::string> debugOutput;      // OutputDebugStringA texts
    std::vector<std::u16string> debugOutputW;  // OutputDebugStringW texts

    // ---- Network configuration -------------------------------------------
    SimNetConfig netConfig;

private:
    std::filesystem::path root_;
    int64_t localMs_;  // local time, milliseconds since 1601-01-01
    uint64_t ticks_ = 0;
    std::map<std::string, DWORD> attributes_;  // by lower-cased host path
    std::shared_ptr<RegistryTree> registry_;
};

// ASCII case folding as Windows applies it to names.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLower(std::string_view text);

}  // namespace zor::sim
