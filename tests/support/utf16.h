// UTF-16 helpers for tests: texts of the tests are ASCII.
#pragma once

#include <string>
#include <vector>

namespace zor::test {

inline std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// ASCII of a UTF-16 text; other characters become '?'.
inline std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

inline std::vector<std::string> Narrow(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    for (const std::u16string& t : texts) {
        out.push_back(Narrow(t));
    }
    return out;
}

}  // namespace zor::test
