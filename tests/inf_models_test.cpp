// The choice among the decorated models sections of an INF, and what the
// machine says of itself for it.
#include <string>
#include <vector>

#include "platform/inf_models.h"
#include "support/test_env.h"
#include "support/utf16.h"

namespace zor::test {
namespace {

using os::InfTarget;

constexpr os::WORD kX86 = os::kProcessorArchitectureIntel;
constexpr os::WORD kAmd64 = os::kProcessorArchitectureAmd64;
constexpr os::DWORD kNt = os::kVerPlatformWin32Nt;
// The suites are single bits that combine in one mask: the row asking for 0x12 wants enterprise
// (0x2) and terminal (0x10) together, and the server below, which holds 0x10 alone, is refused.
constexpr os::WORD kSuiteEnterprise = 0x2;
constexpr os::WORD kSuiteTerminal = 0x10;
constexpr os::WORD kSuiteSingleUserTs = 0x100;

// The initialisers are positional: architecture, platform, major, minor, build, product type,
// suite mask. Major, minor and build are plain numbers side by side, so swapping two of them still
// compiles and only changes which rows pass.
const InfTarget kSevenX64{kAmd64, kNt, 6, 1, 7601, os::kVerNtWorkstation, kSuiteSingleUserTs};
const InfTarget kSevenX86{kX86, kNt, 6, 1, 7601, os::kVerNtWorkstation, kSuiteSingleUserTs};
const InfTarget kTenX64{kAmd64, kNt, 10, 0, 19045, os::kVerNtWorkstation, kSuiteSingleUserTs};
// Differs from kTenX64 in the enterprise bit alone, so the two rows on suite 0x2 turn on that bit
// and nothing else.
const InfTarget kTenEnterprise{
    kAmd64, kNt, 10, 0, 19045, os::kVerNtWorkstation, kSuiteSingleUserTs | kSuiteEnterprise};
const InfTarget kServer2019{kAmd64, kNt, 10, 0, 17763, os::kVerNtServer, kSuiteTerminal};
// The platform here is not NT, which is why even "NTx86" is no match although the architecture
// agrees.
const InfTarget kMe{kX86, os::kVerPlatformWin32Windows, 4, 90, 3000, 0, 0};

TEST(ChooseModelsDecoration, FollowsTheSystemsRules) {
    struct Row {
        const char* what;
        std::vector<const char*> decorations;
        InfTarget target;
        // Index into decorations, or -1 when none applies, as it is for the empty list.
        int chosen;
    };
    // The fields after the architecture are major, minor, product type, suite mask and build, and
    // an empty field asks for nothing. "NTamd64.0xA.0x0...0x4A61" thus reads as 10.0 with build
    // 19041, which build 19045 satisfies. Versions and builds are lower bounds, a product type
    // must be equal, and a suite mask must be wholly present. What does not apply drops out first,
    // and the closest of the rest wins.
    const Row rows[] = {
        {"no decoration", {}, kSevenX64, -1},
        {"x64 package", {"NTamd64"}, kSevenX64, 0},
        {"letter case", {"ntAMD64.6.1"}, kSevenX64, 0},
        {"another architecture", {"NTx86"}, kSevenX64, -1},
        {"arm64 is not amd64", {"NTarm64", "NTarm", "NTia64"}, kSevenX64, -1},
        {"each machine its own", {"NTx86", "NTamd64"}, kSevenX64, 1},
        {"each machine its own, x86", {"NTx86", "NTamd64"}, kSevenX86, 0},
        {"no architecture serves x86 only", {"NT", "NT.6.0"}, kSevenX64, -1},
        {"no architecture on x86", {"NT.5.1"}, kSevenX86, 0},
        {"the same version, a named architecture first", {"NT.6.1", "NTx86.6.1"}, kSevenX86, 1},
        {"a newer version is not for this machine", {"NTamd64", "NTamd64.10.0"}, kSevenX64, 0},
        {"the highest version that applies",
         {"NTamd64", "NTamd64.10.0", "NTamd64.6.3"},
         kTenX64,
         1},
        {"its own version applies", {"NTamd64.6.1", "NTamd64.6.2"}, kSevenX64, 0},
        {"a newer build is not for this machine",
         {"NTamd64.10.0...25286", "NTamd64.10.0"},
         kTenX64,
         1},
        {"the highest build that applies",
         {"NTamd64.10.0...17763", "NTamd64.10.0...19041", "NTamd64.6.3"},
         kTenX64,
         1},
        {"its own build applies", {"NTamd64.10.0...19045"}, kTenX64, 0},
        {"a newer minor version or build", {"NTamd64.10.0...25286", "NTamd64.10.1"}, kTenX64, -1},
        {"hexadecimal numbers", {"NTamd64.0xA.0x0...0x4A61"}, kTenX64, 0},
        {"a product type must be the machine's",
         {"NTamd64.6.1.0x3", "NTamd64.6.1.0x0000001"},
         kSevenX64,
         1},
        {"only a server product", {"NTamd64.10.0.3"}, kTenX64, -1},
        {"a named product type is closer", {"NTamd64.10.0", "NTamd64.10.0.3"}, kServer2019, 1},
        {"every suite of the mask", {"NTamd64.10.0.3.0x12"}, kServer2019, -1},
        {"the suites the machine has", {"NTamd64.10.0.3", "NTamd64.10.0.3.0x10"}, kServer2019, 1},
        {"a suite the workstation lacks", {"NTamd64.10.0..0x2"}, kTenX64, -1},
        {"a suite the workstation has", {"NTamd64.10.0..0x2"}, kTenEnterprise, 0},
        {"a tie goes to the first", {"NTamd64.6.1", "ntamd64.6.1"}, kSevenX64, 0},
        {"malformed decorations",
         {"NTamd64.six", "NTamd64.6.1.1.0.7601.9", "NTamd64x", "Win9x", "amd64", "N",
          "NTamd64.99999999999"},
         kTenX64,
         -1},
        {"none on the 9x family", {"NT", "NTx86"}, kMe, -1},
    };
    for (const Row& r : rows) {
        std::vector<std::u16string> decorations;
        for (const char* d : r.decorations) {
            decorations.push_back(Wide(d));
        }
        // The row's description is streamed because the loop has a single expectation; without it
        // a failure would not say which row broke.
        EXPECT_EQ(os::ChooseModelsDecoration(decorations, r.target), r.chosen) << r.what;
    }
}

class InfTargetHere : public TestEnv {};

TEST_F(InfTargetHere, DefaultMachineIsSevenX64) {
    // The simulator's default and Wine's default are both Windows 7 x64
    // workstation, whose true version is the one GetVersionExA reports.
    const InfTarget t = os::ReadInfTarget(os::System());
    EXPECT_EQ(t.platformId, kNt);
    EXPECT_EQ(t.major, 6u);
    EXPECT_EQ(t.minor, 1u);
    EXPECT_EQ(t.build, 7601u);
    EXPECT_EQ(t.productType, os::kVerNtWorkstation);
    EXPECT_EQ(t.architecture, kAmd64);
    os::OsVersionInfoEx v{};
    // An assertion, since the checks after it read what this call fills in.
    ASSERT_TRUE(os::System().RtlGetVersion(v));
    // The test sets no size before the call, yet expects the structure to carry the extended size
    // afterwards.
    EXPECT_EQ(v.dwOSVersionInfoSize, os::kOsVersionInfoExSize);
    EXPECT_EQ(v.dwMajorVersion, 6u);
    EXPECT_EQ(v.dwPlatformId, kNt);
}

}  // namespace
}  // namespace zor::test
