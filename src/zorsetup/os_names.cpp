/*
 * Holds the table of Windows systems that can be named with --os, and the lookups over it. Each
 * row pairs the version a program is told with the true one, along with the kind number by which
 * the checker judges a script. One lookup goes from a typed name to a row, another from a
 * machine's version data back to a row, and the help text is printed from the same rows. The table
 * is constant, so the pointers handed out stay valid for the whole run and are not to be freed.
 */
#include "zorsetup/os_names.h"

#include <cstdio>

#include "platform/text_case.h"
#include "platform/types.h"

namespace zor::setup {

namespace {
// Short aliases that keep a table row to two or three lines.
constexpr uint32_t k9x = os::kVerPlatformWin32Windows;
constexpr uint32_t kNt = os::kVerPlatformWin32Nt;
constexpr uint8_t kWs = os::kVerNtWorkstation;
constexpr uint8_t kSrv = os::kVerNtServer;
constexpr uint16_t kX86 = os::kProcessorArchitectureIntel;
constexpr uint16_t kX64 = os::kProcessorArchitectureAmd64;
}  // namespace

// The first version triple in a row is what a program is told, the second what the system really
// is. From Windows 8.1 on they differ, as a program that declares nothing is told 6.2.9200: win10
// has that first and 10.0.19045 second. The kind follows the told version, so Vista up to Windows
// 11 share 11 for 32-bit and 12 for x64. Both searches take the first row that fits, so a new row
// must differ from the earlier ones in its name and in some compared field.
const OsPreset kOsPresets[] = {
    {"win95", "Windows 95", 2, false, 4, 0, 950, k9x, 0, kX86, "", false, false, true, 4, 0, 950,
     "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"},
    {"win98", "Windows 98", 3, false, 4, 10, 1998, k9x, 0, kX86, "", false, false, true, 4, 10,
     1998, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"},
    // Windows Me tells 4.90, which the engine's detection takes for 98; only
    // a 9x system telling a major version above 4 is its "ME" kind.
    {"winme", "Windows Me", 3, false, 4, 90, 3000, k9x, 0, kX86, "", false, false, true, 4, 90,
     3000, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"},
    {"9x-5.0", "a 9x system telling 5.0 (the engine's ME kind)", 4, false, 5, 0, 3000, k9x, 0, kX86,
     "", false, false, true, 5, 0, 3000, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"},
    {"nt4", "Windows NT 4.0 SP6", 5, false, 4, 0, 1381, kNt, kWs, kX86, "Service Pack 6", false,
     true, true, 4, 0, 1381, "C:\\WINNT", "C:\\WINNT\\system32"},
    {"win2000", "Windows 2000", 6, false, 5, 0, 2195, kNt, kWs, kX86, "Service Pack 4", false, true,
     true, 5, 0, 2195, "C:\\WINNT", "C:\\WINNT\\system32"},
    {"winxp", "Windows XP", 7, false, 5, 1, 2600, kNt, kWs, kX86, "Service Pack 3", true, true,
     true, 5, 1, 2600, "C:\\WINDOWS", "C:\\WINDOWS\\system32"},
    {"win2003", "Windows Server 2003 (32-bit)", 8, false, 5, 2, 3790, kNt, kSrv, kX86,
     "Service Pack 2", true, true, true, 5, 2, 3790, "C:\\WINDOWS", "C:\\WINDOWS\\system32"},
    {"winxp-x64", "Windows XP Professional x64", 9, true, 5, 2, 3790, kNt, kWs, kX64,
     "Service Pack 2", true, true, true, 5, 2, 3790, "C:\\WINDOWS", "C:\\WINDOWS\\system32"},
    {"win2003-x64", "Windows Server 2003 x64", 10, true, 5, 2, 3790, kNt, kSrv, kX64,
     "Service Pack 2", true, true, true, 5, 2, 3790, "C:\\WINDOWS", "C:\\WINDOWS\\system32"},
    {"vista", "Windows Vista (32-bit)", 11, false, 6, 0, 6002, kNt, kWs, kX86, "Service Pack 2",
     true, true, true, 6, 0, 6002, "C:\\Windows", "C:\\Windows\\system32"},
    {"vista-x64", "Windows Vista x64", 12, true, 6, 0, 6002, kNt, kWs, kX64, "Service Pack 2", true,
     true, true, 6, 0, 6002, "C:\\Windows", "C:\\Windows\\system32"},
    {"win7", "Windows 7 (32-bit)", 11, false, 6, 1, 7601, kNt, kWs, kX86, "Service Pack 1", true,
     true, true, 6, 1, 7601, "C:\\Windows", "C:\\Windows\\system32"},
    {"win7-x64", "Windows 7 x64", 12, true, 6, 1, 7601, kNt, kWs, kX64, "Service Pack 1", true,
     true, true, 6, 1, 7601, "C:\\Windows", "C:\\Windows\\system32"},
    {"win8", "Windows 8 (32-bit)", 11, false, 6, 2, 9200, kNt, kWs, kX86, "", true, true, true, 6,
     2, 9200, "C:\\Windows", "C:\\Windows\\system32"},
    {"win8-x64", "Windows 8 x64", 12, true, 6, 2, 9200, kNt, kWs, kX64, "", true, true, true, 6, 2,
     9200, "C:\\Windows", "C:\\Windows\\system32"},
    {"win81", "Windows 8.1 (32-bit)", 11, false, 6, 2, 9200, kNt, kWs, kX86, "", true, true, true,
     6, 3, 9600, "C:\\Windows", "C:\\Windows\\system32"},
    {"win81-x64", "Windows 8.1 x64", 12, true, 6, 2, 9200, kNt, kWs, kX64, "", true, true, true, 6,
     3, 9600, "C:\\Windows", "C:\\Windows\\system32"},
    {"win10", "Windows 10 (32-bit)", 11, false, 6, 2, 9200, kNt, kWs, kX86, "", true, true, true,
     10, 0, 19045, "C:\\Windows", "C:\\Windows\\system32"},
    {"win10-x64", "Windows 10 x64", 12, true, 6, 2, 9200, kNt, kWs, kX64, "", true, true, true, 10,
     0, 19045, "C:\\Windows", "C:\\Windows\\system32"},
    {"win11-x64", "Windows 11 x64", 12, true, 6, 2, 9200, kNt, kWs, kX64, "", true, true, true, 10,
     0, 22631, "C:\\Windows", "C:\\Windows\\system32"},
    {"server2019", "Windows Server 2019", 12, true, 6, 2, 9200, kNt, kSrv, kX64, "", true, true,
     true, 10, 0, 17763, "C:\\Windows", "C:\\Windows\\system32"},
    // As a program that declares Windows 10 in its manifest is told: the
    // engine refuses a system newer than NT 6.
    {"win10-x64-declared", "Windows 10 x64, as told to a program declaring it", 13, false, 10, 0,
     19045, kNt, kWs, kX64, "", true, true, true, 10, 0, 19045, "C:\\Windows",
     "C:\\Windows\\system32"},
    // An NT 5 minor version the engine does not know.
    {"nt5.3", "an NT 5.3 the engine does not know", 0, false, 5, 3, 4000, kNt, kWs, kX86, "", true,
     true, true, 5, 3, 4000, "C:\\WINDOWS", "C:\\WINDOWS\\system32"},
};
// Worked out from the table, so adding a row needs no second edit.
const int kOsPresetCount = static_cast<int>(sizeof kOsPresets / sizeof kOsPresets[0]);

// Compares the short name without regard to case, so WinXP finds winxp; the description is not
// searched. Null means an unknown name, which RunCheck turns into a refusal.
const OsPreset* FindOsPreset(const std::string& name) {
    for (const OsPreset& p : kOsPresets) {
        if (EqualsNoCase(name, p.name)) {
            return &p;
        }
    }
    return nullptr;
}

// Finds the row for a machine's recorded data, with exact equality in every compared field. A
// build without a row, such as 10.0.22000, gives null even though its neighbours are known, so
// callers need a fallback.
const OsPreset* MatchOsPreset(uint32_t major, uint32_t minor, uint32_t build, uint32_t platformId,
                              uint8_t productType, uint16_t architecture, bool versionQuery,
                              uint32_t trueMajor, uint32_t trueMinor, uint32_t trueBuild) {
    // A true major version of 0 stands for not given, and the told version is then taken as the
    // true one. Told 6.2.9200 alone therefore leads to a Windows 8 row, not to the Windows 10 rows
    // that tell the same.
    if (trueMajor == 0) {
        trueMajor = major;
        trueMinor = minor;
        trueBuild = build;
    }
    for (const OsPreset& p : kOsPresets) {
        if (p.trueMajor != trueMajor || p.trueMinor != trueMinor || p.trueBuild != trueBuild) {
            continue;
        }
        // The true version alone is not enough: win10-x64 and win10-x64-declared share 10.0.19045
        // and differ in what they tell. The product type separates winxp-x64 from win2003-x64,
        // which are both 5.2.3790 on the same architecture. It is compared on NT alone; for a 9x
        // system the value passed in has no influence.
        if (p.major == major && p.minor == minor && p.build == build &&
            p.platformId == platformId && p.architecture == architecture &&
            p.versionQuery == versionQuery &&
            (platformId != os::kVerPlatformWin32Nt || p.productType == productType)) {
            return &p;
        }
    }
    return nullptr;
}

// Builds the list from the table, so the help cannot fall out of step with the names that
// FindOsPreset accepts.
std::string OsHelp() {
    std::string out = "Systems (--os):\n";
    char line[200];
    for (const OsPreset& p : kOsPresets) {
        // Shows the told version, so win10 is listed with 6.2 and kind 11. Names are padded to 19
        // columns, one more than the longest, win10-x64-declared. snprintf cuts a line that would
        // not fit the buffer, which would also lose its line break, so descriptions have to stay
        // short.
        std::snprintf(line, sizeof line, "  %-19s %s (tells %u.%u; kind %d)\n", p.name,
                      p.description, p.major, p.minor, p.kind);
        out += line;
    }
    return out;
}

}  // namespace zor::setup
