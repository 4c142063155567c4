// The systems a simulated machine can be, by readable names, and the kind
// the platform detection gives each of them.
#pragma once

#include <cstdint>
#include <string>

namespace zor::setup {

struct OsPreset {
    const char* name;
    const char* description;
    int32_t kind;  // what the platform detection makes of it
    bool is64;
    // What GetVersionExA tells a program without a compatibility manifest.
    uint32_t major, minor, build, platformId;
    uint8_t productType;
    uint16_t architecture;
    const char* servicePack;
    bool nativeSystemInfo;     // kernel32 has GetNativeSystemInfo
    bool extendedVersionInfo;  // GetVersionExA takes OSVERSIONINFOEXA
    bool versionQuery;         // GetVersionExA works at all
    // The system's true version and build (Windows 8 and later tell 6.2 to
    // such a program).
    uint32_t trueMajor, trueMinor, trueBuild;
    const char* windowsDirectory;
    const char* systemDirectory;
};

extern const OsPreset kOsPresets[];
extern const int kOsPresetCount;
constexpr const char* kDefaultOs = "win10-x64";

// The preset of a name (letter case ignored), or null.
const OsPreset* FindOsPreset(const std::string& name);
// The preset whose reported version matches (for showing a machine), or null.
// trueMajor 0 stands for the version told.
const OsPreset* MatchOsPreset(uint32_t major, uint32_t minor, uint32_t build, uint32_t platformId,
                              uint8_t productType, uint16_t architecture, bool versionQuery,
                              uint32_t trueMajor, uint32_t trueMinor, uint32_t trueBuild);
// One line per preset for --help.
std::string OsHelp();

}  // namespace zor::setup
