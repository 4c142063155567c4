// The models section an INF's manufacturer line offers a machine. Fields 2
// and on of the line are TargetOSVersion decorations,
//   NT[Architecture][.[OSMajorVersion][.[OSMinorVersion][.[ProductType][.[SuiteMask][.[BuildNumber]]]]]]
// and the decorated models section is named "<field 1>.<decoration>".
// SetupDiGetActualModelsSection makes this choice on Windows; Wine lacks it,
// so the rules of the platform's INF documentation are kept here, once, for
// the engine and for the simulated machine's INF store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "platform/text_case.h"
#include "platform/types.h"

namespace zor::os {

constexpr WORD kProcessorArchitectureArm = 5;
constexpr WORD kProcessorArchitectureArm64 = 12;

// The machine a models section is chosen for: its native processor
// architecture and its true version.
struct InfTarget {
    WORD architecture = kProcessorArchitectureIntel;
    DWORD platformId = 0;
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    BYTE productType = 0;
    WORD suiteMask = 0;
};

// What the system says of itself: the true version (RtlGetVersion, else
// GetVersionExA) and the native architecture (x86 when GetNativeSystemInfo
// is missing, as it is before XP). A failed version query leaves the
// platform 0, for which no decoration applies.
inline InfTarget ReadInfTarget(ISystem& system) {
    InfTarget t;
    OsVersionInfoEx v{};
    v.dwOSVersionInfoSize = kOsVersionInfoExSize;
    bool known = system.RtlGetVersion(v) || system.GetVersionExA(v, nullptr);
    if (!known) {
        v = OsVersionInfoEx{};
        v.dwOSVersionInfoSize = kOsVersionInfoSize;
        known = system.GetVersionExA(v, nullptr);
    }
    if (known) {
        t.platformId = v.dwPlatformId;
        t.major = v.dwMajorVersion;
        t.minor = v.dwMinorVersion;
        t.build = v.dwBuildNumber;
        if (v.dwOSVersionInfoSize == kOsVersionInfoExSize) {
            t.productType = v.wProductType;
            t.suiteMask = v.wSuiteMask;
        }
    }
    if (!system.GetNativeProcessorArchitecture(&t.architecture)) {
        t.architecture = kProcessorArchitectureIntel;
    }
    return t;
}

namespace detail {

// One number of a decoration: decimal, or hexadecimal after "0x". Empty is
// "not given" (0). False when it is no number or does not fit 32 bits.
inline bool InfNumber(std::u16string_view text, uint32_t* value) {
    *value = 0;
    uint64_t n = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == u'0' && AsciiLower16(text[1]) == u'x') {
        base = 16;
        text.remove_prefix(2);
    }
    for (char16_t c : text) {
        const char16_t l = AsciiLower16(c);
        unsigned digit = 0;
        if (l >= u'0' && l <= u'9') {
            digit = l - u'0';
        } else if (base == 16 && l >= u'a' && l <= u'f') {
            digit = l - u'a' + 10;
        } else {
            return false;
        }
        n = n * base + digit;
        if (n > 0xFFFFFFFFu) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(n);
    return true;
}

}  // namespace detail

// The index of the decoration that suits target best, or -1 when none
// applies. A decoration applies when it begins with "NT" (the NT family
// only); its architecture (x86, amd64, ia64, arm, arm64) is the machine's,
// or, left out, the machine is x86 (other processors need it named); its
// version (major, minor, build, each 0 when left out) is not above the
// machine's; a product type that is given is the machine's; and the
// machine has every suite of a given suite mask. Among those that apply the
// highest version wins, then the closest match: a named architecture, a
// named product type, more suites; on a tie the first listed. Letter case
// does not matter; a malformed decoration applies to nothing.
inline int ChooseModelsDecoration(const std::vector<std::u16string>& decorations,
                                  const InfTarget& target) {
    struct Arch {
        std::u16string_view name;
        WORD id;
    };
    static constexpr Arch kArchitectures[] = {{u"x86", kProcessorArchitectureIntel},
                                              {u"amd64", kProcessorArchitectureAmd64},
                                              {u"ia64", kProcessorArchitectureIa64},
                                              {u"arm", kProcessorArchitectureArm},
                                              {u"arm64", kProcessorArchitectureArm64}};
    if (target.platformId != kVerPlatformWin32Nt) {
        return -1;
    }
    const uint64_t machine[] = {target.major, target.minor, target.build};
    int best = -1;
    std::vector<uint64_t> bestKey;
    for (size_t d = 0; d < decorations.size(); ++d) {
        std::u16string_view text = decorations[d];
        if (text.size() < 2 || !EqualsNoCase16(text.substr(0, 2), u"nt")) {
            continue;
        }
        text.remove_prefix(2);
        const size_t dot = text.find(u'.');
        const std::u16string_view arch = text.substr(0, dot);
        bool archOk = arch.empty() && target.architecture == kProcessorArchitectureIntel;
        for (const Arch& a : kArchitectures) {
            archOk = archOk || (EqualsNoCase16(arch, a.name) && a.id == target.architecture);
        }
        // Major, minor, product type, suite mask, build.
        uint32_t f[5] = {0, 0, 0, 0, 0};
        size_t count = 0;
        bool ok = archOk;
        for (size_t pos = dot; ok && pos != std::u16string_view::npos; ++count) {
            const size_t next = text.find(u'.', pos + 1);
            const std::u16string_view field =
                text.substr(pos + 1, next == std::u16string_view::npos ? next : next - pos - 1);
            ok = count < 5 && detail::InfNumber(field, &f[count]);
            pos = next;
        }
        const uint64_t version[] = {f[0], f[1], f[4]};
        ok = ok && !std::lexicographical_compare(machine, machine + 3, version, version + 3) &&
             (f[2] == 0 || f[2] == target.productType) && (target.suiteMask & f[3]) == f[3];
        if (!ok) {
            continue;
        }
        uint32_t suites = 0;
        for (uint32_t m = f[3]; m != 0; m &= m - 1) {
            ++suites;
        }
        const std::vector<uint64_t> key = {f[0], f[1], f[4], !arch.empty(), f[2] != 0, suites};
        if (best < 0 || key > bestKey) {
            best = static_cast<int>(d);
            bestKey = key;
        }
    }
    return best;
}

}  // namespace zor::os
