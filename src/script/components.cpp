/*
 * Reads name=value sections into vectors and walks the manager list, handing each enabled
 * component to a callback. The walk keeps no totals and stores no records: the callback does the
 * work and can stop everything by returning false. For each enabled manager it calls the step,
 * then reads that manager's plug-in list through ReadNameValueSection and calls the same step for
 * the enabled plug-ins.
 */
#include "script/components.h"

#include <cstring>
#include <string>

#include "script/counting.h"
#include "script/loading.h"
#include "script/section_names.h"

namespace zor {

namespace {

template <typename T>
T* ArrayOf(std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
}

bool Enabled(const NameValueEntry& entry) {
    return std::strcmp(entry.value, "1") == 0;
}

}  // namespace

bool ReadNameValueSection(const char* iniPath, const char* section,
                          std::vector<NameValueEntry>* entries, int32_t* listCount,
                          int32_t* parseResult) {
    *listCount = 0;
    *parseResult = 0;
    const int32_t lines = CountSectionEntries(iniPath, section, "");
    if (lines < 0) {
        return false;
    }
    // Replaces whatever the vector held, so the walk can reuse one vector for every manager's
    // plug-ins.
    entries->assign(static_cast<size_t>(lines), NameValueEntry{});
    *parseResult =
        ReadSectionRecords(iniPath, section, ArrayOf(*entries), listCount, lines, kListKind);
    if (*parseResult < 0) {
        *listCount = 0;
    }
    // True even when the parser refused the list, so callers decide through parseResult: the walk
    // fails on a refused plug-in list, while the counting pass takes a refused MANAGERS list as
    // empty.
    return true;
}

int32_t WalkEnabledComponents(const char* iniPath, const std::vector<NameValueEntry>& managers,
                              int32_t managerCount, const ComponentStep& step,
                              const ManagerEntryStep& entryStep) {
    std::vector<NameValueEntry> plugins;  // each manager's list, in one block
    for (int32_t i = 0; i < managerCount; ++i) {
        const NameValueEntry& manager = managers[i];
        if (entryStep) {
            entryStep(i, manager);
        }
        if (!Enabled(manager)) {
            continue;
        }
        if (!step("MANAGER", manager.name, 1)) {
            return 0;
        }
        int32_t pluginCount = 0;
        int32_t parsed = 0;
        const std::string pluginList = PluginListSection(manager.name);
        if (pluginList.empty() ||
            !ReadNameValueSection(iniPath, pluginList.c_str(), &plugins, &pluginCount, &parsed) ||
            parsed < 0) {
            return 0;
        }
        for (int32_t j = 0; j < pluginCount; ++j) {
            const NameValueEntry& plugin = plugins[j];
            if (Enabled(plugin) && !step("PLUGIN", plugin.name, 0)) {
                return 0;
            }
        }
    }
    return 1;
}

}  // namespace zor
