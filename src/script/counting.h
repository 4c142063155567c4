// The counting pass over the installation script: how many file, registry
// and service records its enabled sections will yield.
#pragma once

#include <cstdint>

namespace zor {

enum ScriptPass : int32_t { kMainPass = 0, kAlternatePass = 1 };

// The lines of a section, or those whose name equals filter exactly (an
// empty filter counts every line). -1 on bad arguments or a section that
// cannot be read whole.
int32_t CountSectionEntries(const char* iniPath, const char* section, const char* filter);

// Adds the records of the four variants of prefix for a kind (0 file,
// 1 registry, 2 service) to *count. 1, or 0 on failure.
int32_t CountKindSections(const char* iniPath, const char* prefix, int32_t kind, int32_t* count);

// The main pass sets the three counts; the alternate pass (the upgrade's
// deletion sections) adds to them. 1, or 0 on failure.
int32_t GetNumFileKeySrvStoredInIni(const char* iniPath, int32_t uninstall, int32_t* fileCount,
                                    int32_t* keyCount, int32_t* serviceCount, int32_t pass);

}  // namespace zor
