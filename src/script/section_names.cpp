#include "script/section_names.h"

#include "base/osdetect.h"
#include "base/runstate.h"
#include "base/section_text.h"
#include "zorset.h"

namespace zor {

std::array<std::string, 4> SectionSuffixes() {
    char version[kOsNameSize] = "";
    char platform[kOsNameSize] = "";
    char architecture[kOsNameSize] = "";
    GetOsNames(Run().OsKind, version, platform, architecture);
    return {platform, architecture, version, "COMMON"};
}

std::string SectionName(const std::string& prefix, const std::string& suffix) {
    std::string name = prefix + suffix;
    // A name the 255-character buffer cannot hold is refused, not cut: a cut
    // name could read another component's section.
    return name.size() < static_cast<size_t>(kSectionNameSize) ? name : std::string();
}

std::string KindPrefix(const char* prefix, const char* name) {
    return SectionName(std::string(prefix) + "_" + name + "_", "");
}

std::string PluginListSection(const char* manager) {
    return SectionName(std::string("MANAGER_PLUGINS_") + manager, "");
}

bool KindEnabled(int32_t kind) {
    const uint32_t flags = Run().SetupFlags;
    switch (kind) {
        case kFileKind:
            return (flags & ZORSETUP_EXECUTE_COPYFILES_OPERATIONS) != 0;
        case kRegistryKind:
            return (flags & ZORSETUP_EXECUTE_REGISTRY_OPERATIONS) != 0;
        case kServiceKind:
            return (flags & ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS) != 0;
        default:
            return false;
    }
}

}  // namespace zor
