// Texts between the code page of the system's 8-bit strings, Windows-1252,
// and Unicode, and the blanks around a text: shared by the backends and the
// setup program.
#pragma once

#include <string>
#include <string_view>

namespace zor {

// Unicode of the bytes 0x80-0x9F in Windows-1252. The five bytes the code
// page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// controls of the same number, as Windows maps them.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// True for the five bytes Windows-1252 assigns no character.
inline bool Cp1252Unassigned(unsigned char c) {
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

// The Unicode character of a Windows-1252 byte (the C1 control for an
// unassigned one).
inline char16_t Cp1252Char(unsigned char c) {
    return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
}

// Appends a character of the Basic Multilingual Plane as UTF-8.
inline void AppendUtf8(std::string* out, char32_t u) {
    if (u < 0x80) {
        *out += static_cast<char>(u);
    } else if (u < 0x800) {
        *out += static_cast<char>(0xC0 | (u >> 6));
        *out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (u >> 12));
        *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// The text without the blanks at either end: blanks and tabs unless the
// caller names others (a line of a file with CR line ends adds "\r").
inline std::string_view Trim(std::string_view text, std::string_view blanks = " \t") {
    const size_t a = text.find_first_not_of(blanks);
    if (a == std::string_view::npos) {
        return std::string_view();
    }
    const size_t b = text.find_last_not_of(blanks);
    return text.substr(a, b - a + 1);
}

}  // namespace zor
