// The access check of a calling front end: the key it must present.
#pragma once

#include <cstdint>

namespace zor {

// The key a calling front end must present: the build setting
// ZORSET_ACCESS_KEY, 32 hex digits, byte i from digits 2i and 2i+1.
extern const uint8_t LibraryAccessKey[16];

// 1 when the 16 bytes equal LibraryAccessKey, 0 otherwise.
int32_t ValidarKeyCode(const uint8_t key[16]);

}  // namespace zor
