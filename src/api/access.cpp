/*
 * Turns the build's hex setting into a 16-byte key during compilation and compares a caller's key
 * with it. A setting of the wrong length or with a non-hex character stops the build, so the
 * comparison has no parse errors to handle.
 */
#include "api/access.h"

#include <cstring>

#include "base/log.h"

#ifndef ZORSET_ACCESS_KEY
#error "ZORSET_ACCESS_KEY must be set by the build"
#endif

namespace zor {

namespace {

constexpr int HexValue(char c) {
    return (c >= '0' && c <= '9')   ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : -1;
}

constexpr const char kKeyText[] = ZORSET_ACCESS_KEY;
// The size counts the terminating NUL: 32 digits make 33.
static_assert(sizeof(kKeyText) == 33, "ZORSET_ACCESS_KEY must hold 32 hex digits");

constexpr bool AllHex(const char* s, int n) {
    for (int i = 0; i < n; ++i) {
        if (HexValue(s[i]) < 0) {
            return false;
        }
    }
    return true;
}
static_assert(AllHex(kKeyText, 32), "ZORSET_ACCESS_KEY must hold 32 hex digits");

constexpr uint8_t KeyByte(int i) {
    // The first digit of a pair is the high half: "A3" gives 10 * 16 + 3 = 163.
    return static_cast<uint8_t>(HexValue(kKeyText[2 * i]) * 16 + HexValue(kKeyText[2 * i + 1]));
}

}  // namespace

const uint8_t LibraryAccessKey[16] = {
    KeyByte(0),  KeyByte(1),  KeyByte(2),  KeyByte(3),  KeyByte(4),  KeyByte(5),
    KeyByte(6),  KeyByte(7),  KeyByte(8),  KeyByte(9),  KeyByte(10), KeyByte(11),
    KeyByte(12), KeyByte(13), KeyByte(14), KeyByte(15),
};

int32_t ValidarKeyCode(const uint8_t key[16]) {
    try {
        // A null key counts as a mismatch; memcmp must not receive it.
        if (key == nullptr) {
            return 0;
        }
        return std::memcmp(key, LibraryAccessKey, sizeof LibraryAccessKey) == 0 ? 1 : 0;
    } catch (...) {
        LogF(1, 0, "[<ValidarKeyCode> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
