// Classification of the running Windows system.
#pragma once

#include <cstdint>

namespace zor {

enum OsKindValue : int32_t {
    kOsUnknown = 0,
    kOsReserved = 1,
    kOs95 = 2,
    kOs98 = 3,
    kOsMe = 4,
    kOsNt4 = 5,
    kOs2000 = 6,
    kOsXp = 7,
    kOsNt52 = 8,
    kOsXp64 = 9,
    kOs2003x64 = 10,
    kOsNt6 = 11,
    kOsNt6x64 = 12,
    kOsAboveNt6 = 13,
};

constexpr int kOsNameSize = 10;

inline bool Is9xFamily(int32_t kind) {
    return kind >= kOs95 && kind <= kOsMe;
}
inline bool IsNtFamily(int32_t kind) {
    return kind >= kOsNt4 && kind <= kOsNt6x64;
}

// The kind of the running system; writes major and minor (when the version
// could be read) and the 64-bit flag.
int32_t DetectOsKind(uint32_t* major, uint32_t* minor, uint8_t* is64BitWindows);

// The version, platform and architecture names of a kind, each into a
// buffer of kOsNameSize characters. Nothing is written for kind 0 or when
// the platform or architecture buffer is missing; 1 when written.
int32_t GetOsNames(int32_t kind, char* versionName, char* platformName, char* architectureName);

}  // namespace zor
