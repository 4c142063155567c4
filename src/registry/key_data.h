// One registry key of the installation script with its values.
#pragma once

#include <cstdint>

namespace zor {

constexpr int kMaxKeyFields = 20;
constexpr int kKeyValueSize = 256;

struct KeyField {
    char name[100];                // empty: the key's default value
    uint32_t type;                 // registry type number; 0 for REG_NONE and unknown names
    uint8_t value[kKeyValueSize];  // the value text, or the converted list for REG_MULTI_SZ
    uint64_t valueLength;          // bytes of value to write
};

struct KeyData {
    char keyPath[256];  // root name first, as written in the script
    KeyField fields[kMaxKeyFields];
    int32_t fieldCount;
};

}  // namespace zor
