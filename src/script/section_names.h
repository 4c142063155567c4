// The section names of the installation script.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zor {

enum RecordKind : int32_t { kFileKind = 0, kRegistryKind = 1, kServiceKind = 2, kListKind = 3 };

// The four suffixes of a record section prefix on this run's system, in
// reading order: platform, architecture, version, "COMMON".
std::array<std::string, 4> SectionSuffixes();

// "<prefix>_<name>_" (MANAGER_, SERVICE_ENTRY_, PLUGIN_ prefixes) and
// "MANAGER_PLUGINS_<manager>". Empty when the name would not fit a
// section name buffer (such names are refused).
std::string KindPrefix(const char* prefix, const char* name);
std::string PluginListSection(const char* manager);

// prefix + suffix, or empty when longer than a section name may be.
std::string SectionName(const std::string& prefix, const std::string& suffix);
// The same into a section name buffer (kSectionNameSize characters, no
// allocation); false, with the buffer empty, when longer than a section
// name may be.
bool MakeSectionName(std::string_view prefix, std::string_view suffix, char* name);

// True when the kind's gate bit is set in the run's flags.
bool KindEnabled(int32_t kind);

}  // namespace zor
