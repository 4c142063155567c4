// Text conversions of the simulated machine: its ANSI code page is
// Windows-1252.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_case.h"  // ToLower16, EqualsNoCase16

namespace zor::sim {

// Windows-1252 to UTF-16 (the five unassigned bytes map to the C1 controls,
// as Windows does).
char16_t Cp1252ToUtf16(unsigned char c);
std::u16string Cp1252ToUtf16(std::string_view text);

// UTF-16 to Windows-1252; characters without a byte become '?'.
std::string Utf16ToCp1252(std::u16string_view text);

}  // namespace zor::sim
