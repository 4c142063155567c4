// A file record's full paths: directory and name joined, cut to a path
// buffer's 260 characters.
#pragma once

#include <cstddef>

namespace zor {

constexpr size_t kFullPathSize = 261;

inline void JoinPath(char (&out)[kFullPathSize], const char* directory, const char* name) {
    size_t n = 0;
    for (const char* part : {directory, name}) {
        for (const char* p = part; p != nullptr && *p != '\0' && n + 1 < kFullPathSize; ++p) {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
}

}  // namespace zor

namespace zor {

// Two paths name the same file when they differ only in letter case, as the
// file system compares names (ASCII and the accented letters of the ANSI
// code page).
inline bool SamePathText(const char* a, const char* b) {
    auto fold = [](unsigned char c) -> unsigned char {
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
            return static_cast<unsigned char>(c - 0x20);
        }
        return c;
    };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace zor
