// Platform detection over every kind of system the simulator can pretend to be.
#include <string>

#include "base/osdetect.h"
#include "platform/sim/sim_machine.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

// One simulated system together with the answers expected for it. A null version marks a system
// without a kind, for which GetOsNames has to return 0 and leave its buffers alone; an empty
// version, as in the row for 10, is still a successful answer.
struct OsRow {
    const char* what;
    os::DWORD platformId;
    os::DWORD major;
    os::DWORD minor;
    os::BYTE productType;
    os::WORD architecture;
    int32_t kind;
    const char* version;  // names from GetOsNames
    const char* platform;
    const char* arch;
};

// Several rows differ in one field only, to pin down what decides the kind. For 5.2 with
// architecture 9 it is the product type: 1 gives kind 9, 2 and 3 give kind 10. With architecture 0
// or 6 the 5.2 rows are kind 8, and 5.1 stays kind 7 even with architecture 9.
const OsRow kRows[] = {
    {"95", 1, 4, 0, 0, 0, 2, "95", "9X", "32"},
    {"9x below 4", 1, 3, 95, 0, 0, 2, "95", "9X", "32"},
    {"98 (4.10)", 1, 4, 10, 0, 0, 3, "98", "9X", "32"},
    {"ME", 1, 5, 0, 0, 0, 4, "ME", "9X", "32"},
    {"NT 3.51", 2, 3, 51, 1, 0, 5, "NT4", "NT", "32"},
    {"NT4", 2, 4, 0, 1, 0, 5, "NT4", "NT", "32"},
    {"2000", 2, 5, 0, 1, 0, 6, "2K", "NT", "32"},
    {"XP", 2, 5, 1, 1, 0, 7, "XP", "NT", "32"},
    {"XP on x64 hardware", 2, 5, 1, 1, 9, 7, "XP", "NT", "32"},
    {"2003 32-bit", 2, 5, 2, 3, 0, 8, "XP", "NT", "32"},
    {"5.2 workstation 32-bit", 2, 5, 2, 1, 0, 8, "XP", "NT", "32"},
    {"5.2 Itanium", 2, 5, 2, 1, 6, 8, "XP", "NT", "32"},
    {"XP x64", 2, 5, 2, 1, 9, 9, "XP64", "NT", "64"},
    {"2003 x64", 2, 5, 2, 3, 9, 10, "W2K364", "NT", "64"},
    {"2003 x64 DC", 2, 5, 2, 2, 9, 10, "W2K364", "NT", "64"},
    {"5.3", 2, 5, 3, 1, 9, 0, nullptr, nullptr, nullptr},
    {"Vista 32-bit", 2, 6, 0, 1, 0, 11, "XP", "NT", "32"},
    {"7 32-bit", 2, 6, 1, 1, 0, 11, "XP", "NT", "32"},
    {"7 x64", 2, 6, 1, 1, 9, 12, "VISTA64", "NT", "64"},
    {"8.1 x64 server", 2, 6, 3, 3, 9, 12, "VISTA64", "NT", "64"},
    {"10", 2, 10, 0, 1, 9, 13, "", "", "32"},
    {"win32s", 0, 3, 10, 0, 0, 0, nullptr, nullptr, nullptr},
    {"unknown platform", 3, 6, 1, 1, 9, 0, nullptr, nullptr, nullptr},
};

class OsDetectTest : public TestEnv {
  protected:
    // Sets just the five fields a row has. Whether the extended version query and the native
    // system info are available stays as it was, and the 5.2 rows on x64 need both.
    void Pretend(const OsRow& r) {
        sim()->os.platformId = r.platformId;
        sim()->os.major = r.major;
        sim()->os.minor = r.minor;
        sim()->os.productType = r.productType;
        sim()->os.nativeArchitecture = r.architecture;
    }
};

TEST_F(OsDetectTest, EveryKindOfSystem) {
    for (const OsRow& r : kRows) {
        SCOPED_TRACE(r.what);
        Pretend(r);
        // No row contains 77, so an output that is not written shows up as a mismatch. The
        // versions are expected even where the kind is 0, as for 5.3.
        uint32_t major = 77, minor = 77;
        uint8_t is64 = 77;
        const int32_t kind = DetectOsKind(&major, &minor, &is64);
        EXPECT_EQ(kind, r.kind);
        EXPECT_EQ(major, r.major);
        EXPECT_EQ(minor, r.minor);
        // Kind 13 is missing from this list on purpose of the table: its row has architecture 9
        // and still expects 0 here and "32" as the name.
        EXPECT_EQ(is64, (kind == 9 || kind == 10 || kind == 12) ? 1 : 0);
        char v[kOsNameSize] = "v", p[kOsNameSize] = "p", a[kOsNameSize] = "a";
        if (r.version == nullptr) {
            EXPECT_EQ(GetOsNames(kind, v, p, a), 0);
            EXPECT_STREQ(v, "v");  // untouched
            EXPECT_STREQ(p, "p");
            EXPECT_STREQ(a, "a");
        } else {
            EXPECT_EQ(GetOsNames(kind, v, p, a), 1);
            EXPECT_STREQ(v, r.version);
            EXPECT_STREQ(p, r.platform);
            EXPECT_STREQ(a, r.arch);
        }
    }
}

TEST_F(OsDetectTest, FallsBackToTheBasicStructureAndWithoutProductType) {
    // A system that refuses the extended structure: 5.2 on x64 cannot be
    // told apart from a server and becomes kind 10.
    sim()->os = sim::SimOs{};
    // The architecture is not set here, so the expected kind 10 depends on SimOs starting out as
    // x64.
    sim()->os.major = 5;
    sim()->os.minor = 2;
    sim()->os.productType = 1;
    sim()->os.extendedVersionInfo = false;
    uint32_t major = 0, minor = 0;
    uint8_t is64 = 0;
    EXPECT_EQ(DetectOsKind(&major, &minor, &is64), 10);
    EXPECT_EQ(is64, 1);
    // The same through an injected fault of the extended query only.
    sim()->os.extendedVersionInfo = true;
    // The third argument limits the fault to the extended query. The basic query after it still
    // answers; if both failed, the kind would be 0, as in the next test.
    faults().Fail("GetVersionExA", os::kErrorInsufficientBuffer, "156");
    EXPECT_EQ(DetectOsKind(&major, &minor, &is64), 10);
}

// Without a third argument the fault also hits the basic query, so there is nothing to fall back
// on. The flag starts at 1 to prove that it is cleared, although the versions are left alone.
TEST_F(OsDetectTest, VersionQueryFailingLeavesMajorMinorUnwritten) {
    faults().Fail("GetVersionExA", os::kErrorInvalidParameter);
    uint32_t major = 77, minor = 78;
    uint8_t is64 = 1;
    EXPECT_EQ(DetectOsKind(&major, &minor, &is64), 0);
    EXPECT_EQ(major, 77u);
    EXPECT_EQ(minor, 78u);
    EXPECT_EQ(is64, 0);
}

// A 6.1 system with architecture 9 is kind 12 in the table; when the architecture cannot be asked
// for, it drops to the 32-bit kind 11. Null version pointers are accepted.
TEST_F(OsDetectTest, MissingGetNativeSystemInfoCountsAsNotX64) {
    sim()->os.major = 6;
    sim()->os.minor = 1;
    sim()->os.nativeArchitecture = 9;
    sim()->os.hasNativeSystemInfo = false;
    uint8_t is64 = 1;
    EXPECT_EQ(DetectOsKind(nullptr, nullptr, &is64), 11);
    EXPECT_EQ(is64, 0);
    sim()->os.hasNativeSystemInfo = true;
    faults().Fail("GetNativeSystemInfo", 0);
    EXPECT_EQ(DetectOsKind(nullptr, nullptr, &is64), 11);
}

TEST(OsNames, MissingBuffersAndReservedKinds) {
    char v[kOsNameSize] = "v", p[kOsNameSize] = "p", a[kOsNameSize] = "a";
    EXPECT_EQ(GetOsNames(12, v, nullptr, a), 0);
    EXPECT_EQ(GetOsNames(12, v, p, nullptr), 0);
    // The refused calls must not have written the version before noticing the missing buffer.
    EXPECT_STREQ(v, "v");
    // No row of the table yields kind 1. It still counts as known, with two empty names and "32".
    EXPECT_EQ(GetOsNames(1, v, p, a), 1);
    EXPECT_STREQ(v, "");
    EXPECT_STREQ(p, "");
    EXPECT_STREQ(a, "32");
    EXPECT_EQ(GetOsNames(12, nullptr, p, a), 1);  // the version name is optional
    EXPECT_STREQ(p, "NT");
    EXPECT_STREQ(a, "64");
}

}  // namespace
}  // namespace zor::test
