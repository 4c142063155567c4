// Windows-1252, the ANSI code page of the machines the engine meets, and
// its conversions to and from UTF-16 and from UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zor::os {

// Windows-1252 to UTF-16 (the five unassigned bytes map to the C1 controls,
// as Windows does).
char16_t Cp1252ToUtf16(unsigned char c);
std::u16string Cp1252ToUtf16(std::string_view text);

// UTF-16 to Windows-1252; characters without a byte become '?'.
std::string Utf16ToCp1252(std::u16string_view text);

// The code point of the UTF-8 sequence at text[*i], *i moved past it; -1
// for a byte that starts no well-formed sequence (over-long forms,
// surrogates and values beyond Unicode included), *i moved past that byte
// alone.
long NextUtf8CodePoint(std::string_view text, size_t* i);

// UTF-8 to UTF-16; each byte of an invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace zor::os
