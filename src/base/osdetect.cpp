/*
 * Classifies the running Windows into one kind from its platform id, version numbers and, where
 * needed, product type and native processor, and turns a kind into short names. DetectOsKind does
 * the querying; GetOsNames works from the kind alone. Both hold the same three x64 kinds to be
 * 64-bit, so a new x64 kind has to be added in both.
 */
#include "base/osdetect.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace zor {

namespace {

// A failed query counts as not x64, so the system then gets the 32-bit kind.
bool NativeIsX64() {
    os::WORD arch = 0;
    return os::System().GetNativeProcessorArchitecture(&arch) &&
           arch == os::kProcessorArchitectureAmd64;
}

// The null check lets GetOsNames be called without a version buffer. The longest name, "VISTA64",
// needs 8 of the 10 characters.
void CopyName(char* out, const char* name) {
    if (out != nullptr) {
        std::snprintf(out, kOsNameSize, "%s", name);
    }
}

}  // namespace

int32_t DetectOsKind(uint32_t* major, uint32_t* minor, uint8_t* is64BitWindows) {
    uint8_t is64 = 0;
    if (is64BitWindows) {
        *is64BitWindows = 0;
    }
    os::OsVersionInfoEx info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = os::kOsVersionInfoExSize;
    bool extended = true;
    if (!os::System().GetVersionExA(info, nullptr)) {
        // A system may refuse the extended structure, so the query is repeated with the basic
        // size, on a cleared structure that keeps nothing of the first attempt.
        std::memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = os::kOsVersionInfoSize;
        extended = false;
        if (!os::System().GetVersionExA(info, nullptr)) {
            // Leaves before major and minor are written, so the caller's values stay as they were;
            // the 64-bit flag is already 0.
            return kOsUnknown;
        }
    }
    // The product type is known only from the extended structure.
    const os::BYTE productType = extended ? info.wProductType : 0;
    int32_t kind = kOsUnknown;
    const uint32_t ma = info.dwMajorVersion;
    const uint32_t mi = info.dwMinorVersion;
    if (info.dwPlatformId == os::kVerPlatformWin32Windows) {
        if (ma == 4) {
            kind = mi > 0 ? kOs98 : kOs95;
        } else {
            kind = ma > 4 ? kOsMe : kOs95;
        }
    } else if (info.dwPlatformId == os::kVerPlatformWin32Nt) {
        if (ma <= 4) {
            kind = kOsNt4;
        } else if (ma == 5) {
            if (mi == 0) {
                kind = kOs2000;
            } else if (mi == 1) {
                kind = kOsXp;
            } else if (mi == 2) {
                // Version 5.2 covers several systems. On x64 the workstation product type gives
                // kOsXp64 and any other, including the 0 left by the basic query, gives
                // kOs2003x64; without x64 the product type plays no part.
                const bool x64 = NativeIsX64();
                if (productType == os::kVerNtWorkstation && x64) {
                    kind = kOsXp64;
                    is64 = 1;
                } else if (x64) {
                    kind = kOs2003x64;
                    is64 = 1;
                } else {
                    kind = kOsNt52;
                }
            } else {
                kind = kOsUnknown;
            }
        } else if (ma == 6) {
            // The minor number is ignored: 6.0 and 6.1 get the same kind, split only by processor.
            kind = kOsNt6;
            if (NativeIsX64()) {
                kind = kOsNt6x64;
                is64 = 1;
            }
        } else {
            // Any higher major version, such as 10, lands here. IsNtFamily does not include this
            // kind, and GetOsNames gives it empty version and platform names.
            kind = kOsAboveNt6;
        }
    }
    if (is64BitWindows) {
        *is64BitWindows = is64;
    }
    if (major) {
        *major = ma;
    }
    if (minor) {
        *minor = mi;
    }
    return kind;
}

int32_t GetOsNames(int32_t kind, char* versionName, char* platformName, char* architectureName) {
    if (kind == kOsUnknown || platformName == nullptr || architectureName == nullptr) {
        return 0;
    }
    const char* version = "";
    const char* platform = "";
    switch (kind) {
        case kOs95:
            version = "95";
            platform = "9X";
            break;
        case kOs98:
            version = "98";
            platform = "9X";
            break;
        case kOsMe:
            version = "ME";
            platform = "9X";
            break;
        case kOsNt4:
            version = "NT4";
            platform = "NT";
            break;
        case kOs2000:
            version = "2K";
            platform = "NT";
            break;
        case kOsXp:
        case kOsNt52:
        // These three kinds share one version name, so callers that must tell them apart need the
        // kind itself.
        case kOsNt6:
            version = "XP";
            platform = "NT";
            break;
        case kOsXp64:
            version = "XP64";
            platform = "NT";
            break;
        case kOs2003x64:
            version = "W2K364";
            platform = "NT";
            break;
        case kOsNt6x64:
            version = "VISTA64";
            platform = "NT";
            break;
        default:
            break;  // 1, 13 and anything unknown: empty names
    }
    // 64-bit Windows exactly for the x64 kinds.
    const bool is64 = kind == kOsXp64 || kind == kOs2003x64 || kind == kOsNt6x64;
    CopyName(versionName, version);
    CopyName(platformName, platform);
    CopyName(architectureName, is64 ? "64" : "32");
    return 1;
}

}  // namespace zor
