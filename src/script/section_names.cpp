#include "script/section_names.h"

#include <cstring>
#include <utility>

#include "base/flags.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "base/section_text.h"
#include "zorset.h"

namespace zor {

std::array<std::string, 4> SectionSuffixes() {
    // Asked for every component of both passes: the names are made once per
    // system kind.
    thread_local int32_t kind = -1;
    thread_local char version[kOsNameSize];
    thread_local char platform[kOsNameSize];
    thread_local char architecture[kOsNameSize];
    if (kind != Run().OsKind) {
        version[0] = platform[0] = architecture[0] = '\0';
        GetOsNames(Run().OsKind, version, platform, architecture);
        kind = Run().OsKind;
    }
    return {platform, architecture, version, "COMMON"};
}

std::string SectionName(const std::string& prefix, const std::string& suffix) {
    char name[kSectionNameSize];
    return MakeSectionName(prefix, suffix, name) ? std::string(name, prefix.size() + suffix.size())
                                                 : std::string();
}

bool MakeSectionName(std::string_view prefix, std::string_view suffix, char* name) {
    name[0] = '\0';
    // A name the 255-character buffer cannot hold is refused, not cut: a cut
    // name could read another component's section.
    if (prefix.size() + suffix.size() >= static_cast<size_t>(kSectionNameSize)) {
        return false;
    }
    std::memcpy(name, prefix.data(), prefix.size());
    std::memcpy(name + prefix.size(), suffix.data(), suffix.size());
    name[prefix.size() + suffix.size()] = '\0';
    return true;
}

namespace {

// A name the section name buffer holds, or "" as MakeSectionName refuses it.
std::string WithinNameSize(std::string name) {
    if (name.size() >= static_cast<size_t>(kSectionNameSize)) {
        name.clear();
    }
    return name;
}

}  // namespace

std::string KindPrefix(const char* prefix, const char* name) {
    std::string text;
    text.reserve(std::strlen(prefix) + std::strlen(name) + 2);
    text.append(prefix).append(1, '_').append(name).append(1, '_');
    return WithinNameSize(std::move(text));
}

std::string PluginListSection(const char* manager) {
    std::string text;
    text.reserve(16 + std::strlen(manager));
    text.append("MANAGER_PLUGINS_").append(manager);
    return WithinNameSize(std::move(text));
}

bool KindEnabled(int32_t kind) {
    switch (kind) {
        case kFileKind:
            return SetupFlag(ZORSETUP_EXECUTE_COPYFILES_OPERATIONS);
        case kRegistryKind:
            return SetupFlag(ZORSETUP_EXECUTE_REGISTRY_OPERATIONS);
        case kServiceKind:
            return SetupFlag(ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS);
        default:
            return false;
    }
}

}  // namespace zor
