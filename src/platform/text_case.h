// Letter case as Windows folds it in names: ASCII only, A-Z and a-z are the
// same letter and every other byte (or UTF-16 unit) stands for itself.
#pragma once

#include <string>
#include <string_view>

namespace zor {

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

inline std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = AsciiLower(c);
    }
    return out;
}

inline char16_t AsciiLower16(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

inline bool EqualsNoCase16(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower16(a[i]) != AsciiLower16(b[i])) {
            return false;
        }
    }
    return true;
}

inline std::u16string ToLower16(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        c = AsciiLower16(c);
    }
    return out;
}

}  // namespace zor
