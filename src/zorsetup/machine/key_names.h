// Registry key names as users type them.
#pragma once

#include <string>

namespace zor::setup {

// A key path with an abbreviated root (HKLM, HKCU, HKCR, HKU, letter case
// ignored) given its full name (HKEY_LOCAL_MACHINE ...); any other text as
// it is.
std::string WithFullRootName(const std::string& key);

}  // namespace zor::setup
