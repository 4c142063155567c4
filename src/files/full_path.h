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
