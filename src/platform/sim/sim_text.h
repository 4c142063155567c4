// Text conversions of the simulated machine: its ANSI code page is
// Windows-1252.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_1252.h"
#include "platform/text_case.h"  // ToLower16, EqualsNoCase16

namespace zor::sim {

using os::Cp1252ToUtf16;
using os::Utf16ToCp1252;

// Names crossing between the machine (Windows-1252) and its host folder
// (UTF-8). A name of the machine in the host's form:
std::string AnsiNameToHost(std::string_view name);
// A host name as the machine sees it: '?' for every character that has no
// Windows-1252 byte and for every byte that is no part of UTF-8 (the name
// then cannot be opened by the name seen, as '?' is no character of a name).
std::string HostNameToAnsi(std::string_view name);
// A host name with its letters folded as the system folds them in names:
// A-Z and the letters of Windows-1252 beyond ASCII (\xC0-\xDE but \xD7,
// and \x8A \x8C \x8E \x9F) to their small forms.
std::string FoldHostName(std::string_view name);

}  // namespace zor::sim
