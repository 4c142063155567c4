// The managers the script lists and their plug-ins, as both passes over the
// script walk them: every enabled manager in list order, each followed by
// its enabled plug-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/section_text.h"

namespace zor {

// Reads a name=value list section into entries sized by its line count;
// *listCount receives the number of entries read (0 when the parser refuses
// the list, *parseResult then negative). False when the section cannot be
// counted; the allocation may throw.
bool ReadNameValueSection(const char* iniPath, const char* section,
                          std::vector<NameValueEntry>* entries, int32_t* listCount,
                          int32_t* parseResult);

// What a pass does with one enabled component: filePrefix "MANAGER" with
// isManager 1 for a manager, "PLUGIN" with 0 for a plug-in. False ends the
// walk.
using ComponentStep =
    std::function<bool(const char* filePrefix, const char* name, int32_t isManager)>;

// What a pass does with every entry of the MANAGERS list, enabled or not,
// before the entry's components.
using ManagerEntryStep = std::function<void(int32_t index, const NameValueEntry& entry)>;

// Walks the first managerCount entries of the MANAGERS list: each entry
// whose value is exactly "1" is a component, then the list of its plug-ins
// is read (a list that cannot be read, or that the parser refuses, ends the
// walk) and each of its plug-ins whose value is exactly "1" is one. 1, or 0
// when a step or a plug-in list ended the walk. The allocation may throw.
int32_t WalkEnabledComponents(const char* iniPath, const std::vector<NameValueEntry>& managers,
                              int32_t managerCount, const ComponentStep& step,
                              const ManagerEntryStep& entryStep = nullptr);

}  // namespace zor
