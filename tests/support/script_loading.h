// Counts and loads a script the way a run does: the names sized from
// MANAGERS, the arrays from the counting pass.
#pragma once

#include <string>

#include "base/runstate.h"
#include "script/counting.h"
#include "script/loading.h"

namespace zor::test {

struct LoadedScript {
    int32_t counted = 0;                        // GetNumFileKeySrvStoredInIni
    int32_t loaded = 0;                         // GetIniFileData (not run when the count failed)
    int32_t files = 0, keys = 0, services = 0;  // the counts
    RecordSet set;
};

inline LoadedScript CountAndLoad(const std::string& path, int32_t uninstall = 0,
                                 int32_t pass = kMainPass) {
    LoadedScript s;
    if (pass == kMainPass) {
        const int32_t names = CountSectionEntries(path.c_str(), "MANAGERS", "");
        zor::Run().ManagerNames.assign(names > 0 ? names : 0, "MANAGER");
    }
    s.counted =
        GetNumFileKeySrvStoredInIni(path.c_str(), uninstall, &s.files, &s.keys, &s.services, pass);
    if (s.counted) {
        s.set.files.assign(s.files);
        s.set.keys.assign(s.keys);
        s.set.services.assign(s.services);
        s.loaded = GetIniFileData(path.c_str(), &s.set, uninstall, pass);
    }
    return s;
}

}  // namespace zor::test
