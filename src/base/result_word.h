// The caller's result word: a negative error code, or warning bits.
#pragma once

#include <cstdint>

#include "zorset.h"

namespace zor {

// Adds warning bits (NeedReboot, NoEntries). A word that already holds an
// error code keeps it: or-ing a bit into a negative code would turn it into
// another code (-6 into -5).
inline void SetResultBits(int32_t* resultWord, int32_t bits) {
    if (resultWord != nullptr && *resultWord >= 0) {
        *resultWord |= bits;
    }
}

// True when the word holds the warning bit; an error code holds none.
inline bool HasResultBit(const int32_t* resultWord, int32_t bit) {
    return resultWord != nullptr && *resultWord >= 0 && (*resultWord & bit) != 0;
}

}  // namespace zor
