// The version and time policies and the decision pass over file records.
#include <string>
#include <vector>

#include "base/runstate.h"
#include "files/copy_policy.h"
#include "support/file_records.h"
#include "support/pe_fixture.h"

namespace zor::test {
namespace {

using os::FileTime;

// Each policy test follows the same path: put a source and destination pair on disk, set the flags
// in the shared run state, call the policy with an installFile of 1, then compare the return
// value, installFile and the log text added by that call. The flags and the log outlive a single
// row, so each row sets its flags afresh and measures the log from its own starting point.
class CopyPolicyTest : public LoggedFilesTest {};

constexpr uint32_t kNone = 0;

// What a policy logs for an outcome: the comparison line, then the
// outcome's line when it has one.
struct PolicyRow {
    const char* what;
    // In the version table this picks a PrepareVersions case and in the time table a PrepareTimes
    // case; the numbers 0 to 3 mean much the same in both, but 4 differs.
    int setup;  // source/destination pair, see Prepare
    uint32_t flags;
    // Return value of the policy: 1 when a decision was reached, 0 when the pair must be treated
    // as an error. Ignoring a file is a decision, so those rows expect 1 here and 0 in
    // installFile.
    int32_t result;
    // Expected value after the call, which starts at 1. Only the ignore outcomes bring it to 0;
    // error rows leave it at 1, so the return value has to be checked first.
    int32_t installFile;
    const char* comparisonLine;
    // With null the comparison line has to be the very last thing logged, because the tables match
    // the end of the log.
    const char* outcomeLine;  // null: none
};

// Version pairs: 0 source higher, 1 equal, 2 destination higher (1.2.3.4
// against 1.2.10.0), 3 destination missing, 4 source without version.
void PrepareVersions(Machine& m, const std::string& s, int setup) {
    // The pair differs in the third number, 3 against 10. Compared as text "10" would sort below
    // "3", so these versions also show that the parts are compared as numbers.
    const std::string v1234 = MakeVersionedPe(1, 2, 3, 4);
    const std::string v12100 = MakeVersionedPe(1, 2, 10, 0);
    // The rows of a table share one scratch directory, so a destination left by the row before
    // must go first; otherwise case 3 would find a file where it needs none.
    m.Remove(s + "dst.dll");
    switch (setup) {
        case 0:
            m.WriteFile(s + "src.dll", v12100);
            m.WriteFile(s + "dst.dll", v1234);
            break;
        case 1:
            m.WriteFile(s + "src.dll", v1234);
            m.WriteFile(s + "dst.dll", v1234);
            break;
        case 2:
            m.WriteFile(s + "src.dll", v1234);
            m.WriteFile(s + "dst.dll", v12100);
            break;
        case 3:
            m.WriteFile(s + "src.dll", v1234);
            break;
        case 4:
            // The file exists but holds plain text, so there is no version to read. The policy is
            // expected to treat this like a missing file, not like a read error.
            m.WriteFile(s + "src.dll", "no resource here");
            m.WriteFile(s + "dst.dll", v1234);
            break;
    }
}

TEST_F(CopyPolicyTest, VersionPolicyTable) {
    // \xB4 is a single byte in the logged text. A hex escape runs on over any hex digits that
    // follow, so these literals work because the next letter is s or t; before a letter from a to
    // f the string would have to be split.
    const char* kEqual = "Dest file\xB4s version is equal than Source file\xB4s version. ";
    const char* kNewer = "Dest file\xB4s version is newer than Source file\xB4s version. ";
    const char* kCant =
        "One of the files doesn\xB4t exist, can\xB4t be find or doesn\xB4t have version "
        "information. ";
    // Where both flags of a pair are set, replace wins over ignore, and with neither set the
    // policy fails. Not every outcome has a line of its own: replacing an equal version and
    // ignoring a newer destination log just the comparison line, unlike the same cases in the time
    // table.
    const PolicyRow rows[] = {
        {"source higher", 0, kNone, 1, 1,
         "Src file\xB4s version is newer than dest file\xB4s version.", nullptr},
        {"equal, replace", 1, ZORSETUP_REPLACE_IF_SAMEVERSION, 1, 1, kEqual, nullptr},
        {"equal, both flags", 1, ZORSETUP_REPLACE_IF_SAMEVERSION | ZORSETUP_IGNORE_IF_SAMEVERSION,
         1, 1, kEqual, nullptr},
        {"equal, ignore", 1, ZORSETUP_IGNORE_IF_SAMEVERSION, 1, 0, kEqual,
         "The file will be ignored. ZORSETUP_REPLACE_IF_SAMEVERSION=FALSE, "
         "ZORSETUP_IGNORE_IF_SAMEVERSION=TRUE."},
        {"equal, neither", 1, kNone, 0, 1, kEqual,
         "Error: ZORSETUP_REPLACE_IF_SAMEVERSION=FALSE, ZORSETUP_IGNORE_IF_SAMEVERSION=FALSE."},
        {"dest higher, replace", 2, ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER, 1, 1, kNewer,
         "The file will be replaced. ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER=TRUE."},
        {"dest higher, both flags", 2,
         ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER | ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER, 1, 1,
         kNewer, "The file will be replaced. ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER=TRUE."},
        {"dest higher, ignore", 2, ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER, 1, 0, kNewer, nullptr},
        {"dest higher, neither", 2, kNone, 0, 1, kNewer,
         "Error: ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER=FALSE, "
         "ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER=FALSE."},
        {"dest missing, replace", 3, ZORSETUP_REPLACE_IF_CANTGETFILEVERSION, 1, 1, kCant,
         "The file will be replaced. ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=TRUE."},
        {"dest missing, ignore", 3, ZORSETUP_IGNORE_IF_CANTGETFILEVERSION, 1, 0, kCant,
         "The file will be ignored. ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=FALSE, "
         "ZORSETUP_IGNORE_IF_CANTGETFILEVERSION=TRUE."},
        {"dest missing, neither", 3, kNone, 0, 1, kCant,
         "Error: ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=FALSE, "
         "ZORSETUP_IGNORE_IF_CANTGETFILEVERSION=FALSE."},
        {"text source, ignore", 4, ZORSETUP_IGNORE_IF_CANTGETFILEVERSION, 1, 0, kCant,
         "The file will be ignored. ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=FALSE, "
         "ZORSETUP_IGNORE_IF_CANTGETFILEVERSION=TRUE."},
    };
    const std::string src = P("src.dll");
    const std::string dst = P("dst.dll");
    for (const PolicyRow& r : rows) {
        SCOPED_TRACE(r.what);
        PrepareVersions(machine(), Scratch(), r.setup);
        // Assigning the whole value, not adding bits to it, keeps the flags of the previous row
        // from deciding this one.
        zor::Run().SetupFlags = r.flags;
        // The log grows through all rows, so its length before the call marks where this row's
        // lines begin.
        const std::string before = Log();
        int32_t installFile = 1;
        EXPECT_EQ(ApplyVersionPolicy(src.c_str(), dst.c_str(), &installFile), r.result);
        EXPECT_EQ(installFile, r.installFile);
        const std::string lines = Log().substr(before.size());
        // Only the end of the new text is matched as a whole, since the version lines logged by
        // the comparison itself come in between and vary with the pair.
        std::string tail = Line(5, r.comparisonLine);
        if (r.outcomeLine) {
            tail += Line(6, r.outcomeLine);
        }
        // The sizes are unsigned: if the log were shorter than the tail, the subtraction below
        // would wrap and substr would throw. Stopping here reports the log text instead.
        ASSERT_GE(lines.size(), tail.size()) << lines;
        EXPECT_EQ(lines.substr(lines.size() - tail.size()), tail) << lines;
        EXPECT_EQ(lines.substr(0, Line(5, "Comparing files version.").size()),
                  Line(5, "Comparing files version."));
    }
}

// Checks the sign of the comparison, the packing of the version numbers and the codes for bad
// input. The result is -1 when the first file is lower, 1 when it is higher and 0 when equal; -2
// stands for a missing file and -3 for an unusable name.
TEST_F(CopyPolicyTest, VersionComparisonLogsBothVersionsAndComparesBuildNumbers) {
    PrepareVersions(machine(), Scratch(), 2);
    const std::string src = P("src.dll");
    const std::string dst = P("dst.dll");
    EXPECT_EQ(MyCompareFilesVersions(src.c_str(), dst.c_str()), -1);
    EXPECT_EQ(MyCompareFilesVersions(dst.c_str(), src.c_str()), 1);
    EXPECT_EQ(MyCompareFilesVersions(src.c_str(), src.c_str()), 0);
    uint32_t ms = 0, ls = 0;
    // The three return codes of the reader are 0 for a version read, 1 for a missing file and -1
    // for an empty name.
    EXPECT_EQ(MyGetFileVersion(dst.c_str(), &ms, &ls), 0);
    // Two 16-bit numbers share each value, the earlier one in the high half: 1.2 gives 0x00010002
    // and 10.0 gives 0x000A0000.
    EXPECT_EQ(ms, 0x00010002u);
    EXPECT_EQ(ls, 0x000A0000u);
    EXPECT_EQ(MyGetFileVersion(P("missing.dll").c_str(), &ms, &ls), 1);
    EXPECT_EQ(MyGetFileVersion("", &ms, &ls), -1);
    // This copy serves twice: to look for the two version lines, and as the mark from which the
    // lines of the failing calls below are cut.
    const std::string log = Log();
    EXPECT_NE(log.find(Line(6, "[" + src + " File version:1.2.3.4]") +
                       Line(6, "[" + dst + " File version:1.2.10.0]")),
              std::string::npos)
        << log;
    // Missing names and a missing file.
    EXPECT_EQ(MyCompareFilesVersions(nullptr, dst.c_str()), -3);
    EXPECT_EQ(MyCompareFilesVersions(src.c_str(), ""), -3);
    EXPECT_EQ(MyCompareFilesVersions(src.c_str(), P("gone.dll").c_str()), -2);
    const std::string more = Log().substr(log.size());
    // The match is exact, so a null or empty name may log only its own line and must stop before
    // either file is read. For the missing destination the source version is still logged, because
    // the first file is read first.
    EXPECT_EQ(more, Line(6, "One of the files string is NULL pointer. ") +
                        Line(6, "One of the files length is incorrect. ") +
                        Line(6, "[" + src + " File version:1.2.3.4]") +
                        Line(6, "[File doesn\xB4t exist: " + P("gone.dll") + "]"));
}

// A version that exists but can't be read is kept apart from one that isn't there: the policy
// returns 0 even though flags for the second case are set.
TEST_F(CopyPolicyTest, UnreadableVersionIsAnError) {
    PrepareVersions(machine(), Scratch(), 1);
    // The hold makes opening the source fail with error 32, the Windows sharing violation that the
    // expected log line quotes. It is kept in a local so that it lasts across the policy call.
    auto held = machine().Hold(P("src.dll"), 0);
    ASSERT_TRUE(held);
    // Both flags are on to show that neither applies to a read error; a policy that mixed the two
    // cases up would return 1 here.
    zor::Run().SetupFlags =
        ZORSETUP_REPLACE_IF_CANTGETFILEVERSION | ZORSETUP_IGNORE_IF_CANTGETFILEVERSION;
    int32_t installFile = 1;
    const std::string src = P("src.dll");
    EXPECT_EQ(ApplyVersionPolicy(src.c_str(), P("dst.dll").c_str(), &installFile), 0);
    EXPECT_EQ(installFile, 1);
    const std::string log = Log();
    const std::string tail =
        Line(6, "[<MyGetFileVersion>Last Error Code=32. Couldn\xB4t get file version info size: " +
                    src + "]") +
        Line(6, "And error happens getting first file\xB4s version. ") +
        Line(5, "An error happens getting file\xB4s version.");
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

// Time pairs: 0 source later, 1 equal, 2 destination later, 3 destination
// missing, 4 equal but the destination's time cannot be read.
void PrepareTimes(Machine& m, const std::string& s, int setup) {
    // The low word comes first in these initializers. The two times differ by 0x8B01F0, which is
    // 9110000 steps of 100 ns or 0.911 seconds, so a comparison by whole seconds would still tell
    // them apart but the high words alone would not.
    const FileTime early{0x9BC0DE10u, 0x01DCAB94u};  // 2026-03-04 05:06:07.089 UTC
    const FileTime late{0x9C4BE000u, 0x01DCAB94u};   // 2026-03-04 05:06:08.000 UTC
    m.Remove(s + "dst.txt");
    m.WriteFile(s + "src.txt", "new");
    if (setup != 3) {
        m.WriteFile(s + "dst.txt", "old");
    }
    // The times are set after the writes, because writing a file gives it a new last write time.
    // Case 4 leaves the same files as case 1; the caller adds the read failure.
    m.SetLastWriteTime(s + "src.txt", setup == 0 ? late : early);
    if (setup != 3) {
        m.SetLastWriteTime(s + "dst.txt", setup == 2 ? late : early);
    }
}

// Comparisons that a comparison of the low 32 bits only, or of signed
// halves, would get wrong.
TEST_F(CopyPolicyTest, VersionsAndTimesCompareWholeUnsignedHalves) {
    struct VersionRow {
        uint16_t a[4];
        uint16_t b[4];
        int32_t expected;
    };
    const VersionRow versions[] = {
        {{0x8000, 0, 0, 0}, {0x7FFF, 0, 0, 0}, 1},  // the top bit of the high half
        {{0x8001, 0, 0, 0}, {1, 0, 0, 0}, 1},
        {{1, 0, 0x8000, 0}, {1, 0, 1, 0}, 1},  // the top bit of the low half
        {{1, 0, 0, 0}, {1, 0, 0xFFFF, 0}, -1},
        {{2, 0, 0, 0}, {1, 0xFFFF, 0xFFFF, 0xFFFF}, 1},  // the high half decides
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0},
    };
    const std::string a = P("a.dll");
    const std::string b = P("b.dll");
    for (const VersionRow& r : versions) {
        ASSERT_TRUE(machine().WriteFile(a, MakeVersionedPe(r.a[0], r.a[1], r.a[2], r.a[3])));
        ASSERT_TRUE(machine().WriteFile(b, MakeVersionedPe(r.b[0], r.b[1], r.b[2], r.b[3])));
        EXPECT_EQ(MyCompareFilesVersions(a.c_str(), b.c_str()), r.expected)
            << r.a[0] << "." << r.a[2];
        // Swapping the arguments must give exactly the negated result, which catches a comparison
        // that is right in one direction only.
        EXPECT_EQ(MyCompareFilesVersions(b.c_str(), a.c_str()), -r.expected)
            << r.a[0] << "." << r.a[2];
    }

    struct TimeRow {
        FileTime a;
        FileTime b;
        int32_t expected;
    };
    const uint32_t h = 0x01DCAB94u;  // early in March 2026
    // In the second row the times are one step apart across the carry: the low words alone would
    // call the first one later, while the high words make it earlier.
    const TimeRow times[] = {
        {{0x10000000u, h}, {0x10000000u, h + 1}, -1},  // only the high words differ
        {{0xFFFFFFFFu, h}, {0x00000000u, h + 1}, -1},  // the low words say otherwise
        {{0x80000000u, h}, {0x7FFFFFFFu, h}, 1},       // the top bit of the low word
        {{0x12345678u, h + 0x10}, {0x12345678u, h + 0x10}, 0},
    };
    const std::string t1 = P("t1.txt");
    const std::string t2 = P("t2.txt");
    ASSERT_TRUE(machine().WriteFile(t1, "1"));
    ASSERT_TRUE(machine().WriteFile(t2, "2"));
    for (const TimeRow& r : times) {
        ASSERT_TRUE(machine().SetLastWriteTime(t1, r.a));
        ASSERT_TRUE(machine().SetLastWriteTime(t2, r.b));
        EXPECT_EQ(MyCompareFileTime(t1.c_str(), t2.c_str()), r.expected) << r.a.dwLowDateTime;
        EXPECT_EQ(MyCompareFileTime(t2.c_str(), t1.c_str()), -r.expected) << r.a.dwLowDateTime;
    }
}

TEST_F(CopyPolicyTest, TimePolicyTable) {
    const char* kEqual = "Dest file\xB4s time is equal than Source file\xB4s time. ";
    const char* kNewer = "Dest file\xB4s time is newer than Source file\xB4s time. ";
    const char* kCant =
        "One of the files doesn\xB4t exist or can\xB4t be find. Couldn\xB4t get time. ";
    // The rules match the version table: replace beats ignore, and neither flag means failure. The
    // last row differs from a missing destination, since a failing attribute read returns 0 even
    // with both flags set and logs no outcome line.
    const PolicyRow rows[] = {
        {"source later", 0, kNone, 1, 1, "Src file\xB4s time is newer than dest file\xB4s time.",
         nullptr},
        {"equal, replace", 1, ZORSETUP_REPLACE_IF_SAMETIME, 1, 1, kEqual,
         "The file will be replaced. ZORSETUP_REPLACE_IF_SAMETIME=TRUE."},
        {"equal, both flags", 1, ZORSETUP_REPLACE_IF_SAMETIME | ZORSETUP_IGNORE_IF_SAMETIME, 1, 1,
         kEqual, "The file will be replaced. ZORSETUP_REPLACE_IF_SAMETIME=TRUE."},
        {"equal, ignore", 1, ZORSETUP_IGNORE_IF_SAMETIME, 1, 0, kEqual,
         "The file will be ignored. ZORSETUP_REPLACE_IF_SAMETIME=FALSE, "
         "ZORSETUP_IGNORE_IF_SAMETIME=TRUE."},
        {"equal, neither", 1, kNone, 0, 1, kEqual,
         "Error: ZORSETUP_REPLACE_IF_SAMETIME=FALSE, ZORSETUP_IGNORE_IF_SAMETIME=FALSE."},
        {"dest later, replace", 2, ZORSETUP_REPLACE_IF_DESTFILETIMENEWER, 1, 1, kNewer,
         "The file will be replaced. ZORSETUP_REPLACE_IF_DESTFILETIMENEWER=TRUE."},
        {"dest later, ignore", 2, ZORSETUP_IGNORE_IF_DESTFILETIMENEWER, 1, 0, kNewer,
         "The file will be ignored. ZORSETUP_REPLACE_IF_DESTFILETIMENEWER=FALSE, "
         "ZORSETUP_IGNORE_IF_DESTFILETIMENEWER=TRUE."},
        {"dest later, neither", 2, kNone, 0, 1, kNewer,
         "Error: ZORSETUP_REPLACE_IF_DESTFILETIMENEWER=FALSE, "
         "ZORSETUP_IGNORE_IF_DESTFILETIMENEWER=FALSE."},
        {"dest missing, replace", 3, ZORSETUP_REPLACE_IF_CANTGETFILETIME, 1, 1, kCant,
         "The file will be replaced. ZORSETUP_REPLACE_IF_CANTGETFILETIME=TRUE."},
        {"dest missing, ignore", 3, ZORSETUP_IGNORE_IF_CANTGETFILETIME, 1, 0, kCant,
         "The file will be ignored. ZORSETUP_REPLACE_IF_CANTGETFILETIME=FALSE, "
         "ZORSETUP_IGNORE_IF_CANTGETFILETIME=TRUE."},
        {"dest missing, neither", 3, kNone, 0, 1, kCant,
         "Error: ZORSETUP_REPLACE_IF_CANTGETFILETIME=FALSE, "
         "ZORSETUP_IGNORE_IF_CANTGETFILETIME=FALSE."},
        {"dest unreadable", 4,
         ZORSETUP_REPLACE_IF_CANTGETFILETIME | ZORSETUP_IGNORE_IF_CANTGETFILETIME, 0, 1,
         "An error happens getting file\xB4s time.", nullptr},
    };
    const std::string src = P("src.txt");
    const std::string dst = P("dst.txt");
    for (const PolicyRow& r : rows) {
        SCOPED_TRACE(r.what);
        PrepareTimes(machine(), Scratch(), r.setup);
        if (r.setup == 4) {
            // The pattern limits the fault to the destination, so the source's time is still read,
            // and the files themselves stay as in the equal case.
            faults().Fail("GetFileAttributesExA", os::kErrorAccessDenied, "*dst.txt", 1);
        }
        zor::Run().SetupFlags = r.flags;
        const std::string before = Log();
        int32_t installFile = 1;
        EXPECT_EQ(ApplyTimePolicy(src.c_str(), dst.c_str(), &installFile), r.result);
        EXPECT_EQ(installFile, r.installFile);
        const std::string lines = Log().substr(before.size());
        std::string tail = Line(5, r.comparisonLine);
        if (r.outcomeLine) {
            tail += Line(6, r.outcomeLine);
        }
        ASSERT_GE(lines.size(), tail.size()) << lines;
        EXPECT_EQ(lines.substr(lines.size() - tail.size()), tail) << lines;
    }
}

TEST_F(CopyPolicyTest, TimeComparisonLogsLocalTimesAndSurvivesAFailedConversion) {
    PrepareTimes(machine(), Scratch(), 2);
    const std::string src = P("src.txt");
    const std::string dst = P("dst.txt");
    // Both machines run on UTC here.
    EXPECT_EQ(MyCompareFileTime(src.c_str(), dst.c_str()), -1);
    // The date is written day first, so 4 March appears as 04/03, and the milliseconds are padded
    // to three digits, 89 becoming 089.
    EXPECT_EQ(Log(), Line(6, "[File1 LastWriteTime=04/03/2026-05:06:07:089]") +
                         Line(6, "[File2 LastWriteTime=04/03/2026-05:06:08:000]"));
    // The conversion is for the log only: the comparison still holds.
    faults().Fail("FileTimeToLocalFileTime", 0, "", 1);
    // Each fault strikes once. File1 uses up the first and never reaches the second conversion;
    // File2 then passes the first conversion and meets this fault, which is why the two messages
    // name different functions.
    faults().Fail("FileTimeToSystemTime", 0, "", 1);
    const std::string before = Log();
    EXPECT_EQ(MyCompareFileTime(dst.c_str(), src.c_str()), 1);
    EXPECT_EQ(Log().substr(before.size()),
              Line(6,
                   "FileTimeToLocalFileTime returns error, can\xB4t show file\xB4s last write time "
                   "of File1") +
                  Line(6,
                       "FileTimeToSystemTime returns error, can\xB4t show file\xB4s last write "
                       "time of File2"));
    // A failing attribute read is an error, a missing file is not.
    faults().Fail("GetFileAttributesExA", 5, "*dst.txt", 1);
    const std::string before2 = Log();
    // An unreadable file gives -3, the same code as a null or empty name, while a file that isn't
    // there gives -2. This split is what lets the time policy apply its flags to missing files but
    // not to read errors.
    EXPECT_EQ(MyCompareFileTime(src.c_str(), dst.c_str()), -3);
    EXPECT_NE(Log()
                  .substr(before2.size())
                  .find(Line(6,
                             "[<MyCompareFileTime>ERROR: GetFileAttributesEx function fails "
                             "with File2]. ErrorCode=5")),
              std::string::npos);
    EXPECT_EQ(MyCompareFileTime(src.c_str(), P("gone").c_str()), -2);
    EXPECT_EQ(MyCompareFileTime(nullptr, src.c_str()), -3);
    EXPECT_EQ(MyCompareFileTime(src.c_str(), ""), -3);
}

}  // namespace
}  // namespace zor::test
