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

}  // namespace zor::sim
