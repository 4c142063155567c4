// The loading pass over the installation script: each enabled section read
// whole and handed to the parser of its kind.
#pragma once

#include <cstdint>

#include "script/counting.h"
#include "script/record_set.h"

namespace zor {

// Reads one section and parses it as kind 0 file, 1 registry, 2 service or
// 3 name=value list into records (an array of capacity elements of that
// kind, null only when capacity is 0) from index *count on. The parser's
// result; 0 for a missing or empty section; -1 on failure.
int32_t ReadSectionRecords(const char* iniPath, const char* section, void* records, int32_t* count,
                           int32_t capacity, int32_t kind);

// Loads the four variants of prefix as records of a kind into the set. 1 or 0.
int32_t LoadKindSections(const char* iniPath, const char* prefix, int32_t kind, RecordSet* set);

// Fills the set (its arrays sized by the counting pass) and, in the main
// pass, ManagerNames. 1, or 0 on failure, also when the script yields
// other numbers of records than were counted.
int32_t GetIniFileData(const char* iniPath, RecordSet* set, int32_t uninstall, int32_t pass);

}  // namespace zor
