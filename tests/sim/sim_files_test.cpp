// What only the simulated machine can show: its short names, its clock's
// time zone, its restart rules in detail and its reading of damaged images.
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/copy_policy.h"
#include "files/reboot_ops.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_versions.h"
#include "support/file_records.h"
#include "support/pe_fixture.h"

namespace zor::test {
namespace {

class SimFilesTest : public LoggedFilesTest {};

TEST_F(SimFilesTest, ShortNamesInTheWindowsStyle) {
    struct Row {
        const char* name;
        const char* expected;
    };
    // The rows share one folder and stay there, so their order counts: the second long name ends
    // in ~2 because the first already holds ALONGF~1. The extension is cut to three letters (.text
    // gives .TEX), and + and = turn into underscores, which alone is enough to need a ~1. A name
    // that already fits 8.3 comes back with its case untouched.
    const Row rows[] = {
        {"a long file name.text", "ALONGF~1.TEX"},
        {"a long file other.text", "ALONGF~2.TEX"},
        {"Program Files", "PROGRA~1"},
        {"x+y=z.txt", "X_Y_Z~1.TXT"},
        {"ok.txt", "ok.txt"},
        {"Mixed.Ext", "Mixed.Ext"},
    };
    for (const Row& r : rows) {
        const std::string path = P(r.name);
        ASSERT_TRUE(machine().WriteFile(path, r.name));
        char buffer[300];
        os::DWORD error = 0;
        // Asserted rather than expected, since the buffer is uninitialised and holds nothing to
        // read if the call fails.
        ASSERT_GT(os::Files().GetShortPathNameA(path.c_str(), buffer, sizeof buffer, &error), 0u);
        const std::string shortPath(buffer);
        // Only the part after the last backslash is compared, so it doesn't matter how the folders
        // before it are spelled.
        EXPECT_EQ(shortPath.substr(shortPath.rfind('\\') + 1), r.expected) << r.name;
        // The short name is kept and leads to the file.
        EXPECT_EQ(machine().ReadFile(shortPath).value_or(""), r.name);
    }
}

TEST_F(SimFilesTest, ACopyOntoAReadOnlyFileIsRefused) {
    ASSERT_TRUE(machine().WriteFile(P("a"), "a"));
    ASSERT_TRUE(machine().WriteFile(P("ro"), "r"));
    ASSERT_TRUE(machine().SetReadOnly(P("ro"), true));
    // The false allows overwriting, so error 5 (access denied) comes from the read-only attribute
    // and not from the target already existing.
    EXPECT_EQ(os::Files().CopyFileA(P("a").c_str(), P("ro").c_str(), false), 5u);
    EXPECT_EQ(machine().ReadFile(P("ro")).value_or(""), "r");
    // Opening the same file directly for writing meets the same refusal, without a copy being
    // involved.
    EXPECT_EQ(
        os::Files().CreateFileAndClose(P("ro").c_str(), os::kGenericWrite, 0, os::kOpenExisting),
        5u);
}

TEST_F(SimFilesTest, LastWriteTimesAreLoggedInLocalTime) {
    // Local time runs 60 minutes ahead of UTC, so 05:06:07 UTC must appear in the log as 06:06:07.
    sim()->utcOffsetMinutes = 60;
    ASSERT_TRUE(machine().WriteFile(P("a"), "a"));
    ASSERT_TRUE(machine().WriteFile(P("b"), "b"));
    // 2026-03-04 05:06:07.089 UTC
    ASSERT_TRUE(machine().SetLastWriteTime(P("a"), {0x9BC0DE10u, 0x01DCAB94u}));
    // One more in the low word is one tick of 100 ns, too little to change the logged
    // milliseconds: the two log lines show equal times although the comparison gives -1.
    ASSERT_TRUE(machine().SetLastWriteTime(P("b"), {0x9BC0DE11u, 0x01DCAB94u}));
    EXPECT_EQ(MyCompareFileTime(P("a").c_str(), P("b").c_str()), -1);  // 100 ns apart
    EXPECT_EQ(Log(), Line(6, "[File1 LastWriteTime=04/03/2026-06:06:07:089]") +
                         Line(6, "[File2 LastWriteTime=04/03/2026-06:06:07:089]"));
    // A file the machine wrote itself carries the virtual clock's time.
    sim()->SetLocalTime({2027, 5, 0, 6, 7, 8, 9, 10});
    // Written only after the clock was set, since the file takes its time at the write.
    ASSERT_TRUE(machine().WriteFile(P("c"), "c"));
    os::FileAttributeData d{};
    ASSERT_EQ(os::Files().GetFileAttributesExA(P("c").c_str(), &d), 0u);
    os::FileTime local{};
    os::SystemTime t{};
    // File times are kept in UTC, so this one stands at 06:08:09.010 and needs the 60 minutes
    // added back before the hour reads 7.
    ASSERT_TRUE(os::Clock().FileTimeToLocalFileTime(d.ftLastWriteTime, &local));
    ASSERT_TRUE(os::Clock().FileTimeToSystemTime(local, &t));
    EXPECT_EQ(t.wYear, 2027);
    EXPECT_EQ(t.wHour, 7);
    EXPECT_EQ(t.wMilliseconds, 10);
    // A file time with its top bit set is out of range for the conversion, which must report
    // failure.
    EXPECT_FALSE(os::Clock().FileTimeToSystemTime(os::MakeFileTime(0x8000000000000000ull), &t));
}

TEST_F(SimFilesTest, RestartRunsWhatItCanAndDropsTheRest) {
    const std::string d = Scratch();
    ASSERT_TRUE(machine().MakeDirs(d + "full"));
    ASSERT_TRUE(machine().MakeDirs(d + "empty"));
    ASSERT_TRUE(machine().WriteFile(d + "full\\f", "f"));
    ASSERT_TRUE(machine().WriteFile(d + "a", "a"));
    ASSERT_TRUE(machine().WriteFile(d + "b", "b"));
    ASSERT_TRUE(machine().WriteFile(d + "c", "c"));
    ASSERT_TRUE(machine().WriteFile(d + "kept", "kept"));
    // The list holds pairs of source and target. An empty target means delete, and a leading "!"
    // lets the move replace an existing file. The failing first pair also shows that a failure
    // doesn't keep the later pairs from running.
    sim()->SetPendingFileRenames({"\\??\\" + d + "missing", "!\\??\\" + d + "x",  // fails
                                  "\\??\\" + d + "full", "",                      // not empty
                                  "\\??\\" + d + "empty", "",                     // removed
                                  "\\??\\" + d + "a", "!\\??\\" + d + "b",        // replaced
                                  "\\??\\" + d + "c", "\\??\\" + d + "kept"});    // no "!": kept
    sim()->Restart();
    // The list is emptied although three of its five pairs could not be carried out; they are not
    // tried again at the next restart.
    EXPECT_TRUE(sim()->PendingFileRenames().empty());
    EXPECT_TRUE(machine().Exists(d + "full\\f"));
    EXPECT_FALSE(machine().Exists(d + "empty"));
    EXPECT_FALSE(machine().Exists(d + "a"));
    EXPECT_EQ(machine().ReadFile(d + "b").value_or(""), "a");
    EXPECT_EQ(machine().ReadFile(d + "c").value_or(""), "c");
    EXPECT_EQ(machine().ReadFile(d + "kept").value_or(""), "kept");
}

TEST_F(SimFilesTest, EachFamilyCarriesOutItsOwnListOnly) {
    const std::string d = Scratch();
    const std::string wininit = sim()->windowsDirectory + "\\WININIT.INI";
    ASSERT_TRUE(machine().MakeDirs(sim()->windowsDirectory));
    for (const bool family9x : {false, true}) {
        SCOPED_TRACE(family9x ? "9x" : "NT");
        sim()->os.platformId = family9x ? os::kVerPlatformWin32Windows : os::kVerPlatformWin32Nt;
        ASSERT_TRUE(machine().WriteFile(d + "listed.txt", "1"));
        ASSERT_TRUE(machine().WriteFile(d + "renamed.txt", "2"));
        machine().Remove(sim()->windowsDirectory + "\\WININIT.BAK");
        // In the [rename] section NUL as the target deletes the file. Both lists are filled in
        // each round, so each family has its own to carry out and the other's to leave alone.
        ASSERT_TRUE(machine().WriteFile(wininit, "[rename]\r\nNUL=" + d + "renamed.txt\r\n"));
        ASSERT_EQ(sim()->SetPendingFileRenames({"\\??\\" + d + "listed.txt", ""}), 0u);
        sim()->Restart();
        // On NT listed.txt and the registry list go while renamed.txt and WININIT.INI stay; on 9x
        // it is the other way round.
        EXPECT_EQ(machine().Exists(d + "renamed.txt"), !family9x);
        EXPECT_EQ(machine().Exists(wininit), !family9x);
        EXPECT_EQ(machine().Exists(d + "listed.txt"), family9x);
        EXPECT_EQ(sim()->PendingFileRenames().empty(), !family9x);
        // Each round leaves the other family's list behind, so both are cleared here.
        sim()->SetPendingFileRenames({});
        machine().Remove(wininit);
    }
}

TEST_F(SimFilesTest, TheRestartStopsAtAnEmptySourceAsTheSystemDoes) {
    const std::string d = Scratch();
    ASSERT_TRUE(machine().WriteFile(d + "a", "a"));
    ASSERT_TRUE(machine().WriteFile(d + "b", "b"));
    // "a" deleted, then an empty source ends the list: "b" stays.
    const std::string data = "\\??\\" + d + "a" + std::string("\0\0\0", 3) + "\\??\\" + d + "b" +
                             std::string("\0\0\0", 3);
    // Appending to an empty list must give just the one pair. It is cleared again below so that
    // only the raw value is there at the restart.
    ASSERT_EQ(sim()->SetPendingFileRenames({}), 0u);
    ASSERT_EQ(sim()->AppendPendingFileRename("\\??\\" + d + "first", ""), 0u);
    EXPECT_EQ(sim()->PendingFileRenames(), (std::vector<std::string>{"\\??\\" + d + "first", ""}));
    sim()->SetPendingFileRenames({});
    os::HKEY k = nullptr;
    ASSERT_EQ(os::Registry().RegCreateKeyExA(os::kHkeyLocalMachine,
                                             "System\\CurrentControlSet\\Control\\Session Manager",
                                             os::kKeyAllAccess, &k, nullptr),
              0u);
    // Written as raw bytes to keep the extra zero. After "a" the first zero ends the path, the
    // second is its empty target and the third reads as an empty source. The size comes from the
    // string, because the data has zeros inside it.
    ASSERT_EQ(os::Registry().RegSetValueExA(k, "PendingFileRenameOperations", os::kRegMultiSz,
                                            reinterpret_cast<const os::BYTE*>(data.data()),
                                            static_cast<os::DWORD>(data.size())),
              0u);
    os::Registry().RegCloseKey(k);
    sim()->Restart();
    EXPECT_FALSE(machine().Exists(d + "a"));
    EXPECT_TRUE(machine().Exists(d + "b"));
    // The whole value goes, including the pair for "b" that was never reached.
    EXPECT_TRUE(sim()->PendingFileRenames().empty());
}

TEST_F(SimFilesTest, SchedulingOnMachinesItCannotServe) {
    ASSERT_TRUE(machine().WriteFile(P("f"), "f"));
    Put(zor::Run().DestPath, sizeof zor::Run().DestPath, Scratch());
    int32_t result = 0;
    const struct {
        int32_t kind;
        const char* text;
    } rows[] = {
        {kOsUnknown, "<MarkFileForCopyOrDeleteOnReboot> Error, Invalid OS. "},
        {kOsReserved, "<MarkFileForCopyOrDeleteOnReboot> Error, Invalid OS. "},
        {kOsAboveNt6, "<MarkFileForCopyOrDeleteOnReboot> Error, Unknow OS. Code OS: 13"},
    };
    for (const auto& r : rows) {
        zor::Run().OsKind = r.kind;
        // The log grows over the rows, so its earlier length is kept to cut out what this one call
        // adds.
        const std::string before = Log();
        EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(P("f").c_str(), nullptr, &result), 0);
        EXPECT_EQ(Log().substr(before.size()), r.text);
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sim()->PendingFileRenames().empty());
    // A failing scheduling call is reported with its error.
    zor::Run().OsKind = kOsXp;
    // With a system kind that is served, the call gets as far as MoveFileExA. The fault makes that
    // fail with 5, the code the message must show.
    faults().Fail("MoveFileExA", os::kErrorAccessDenied);
    const std::string before = Log();
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(P("f").c_str(), nullptr, &result), 0);
    // \xB4 is the single Windows-1252 byte of the acute accent; the message is compared byte for
    // byte.
    EXPECT_EQ(Log().substr(before.size()),
              "[Error Code=5. Couldn\xB4t delay copy or delete file until reboot]");
    EXPECT_EQ(result, 0);
}

TEST_F(SimFilesTest, VersionReadingErrors) {
    ASSERT_TRUE(machine().WriteFile(P("v.dll"), MakeVersionedPe(1, 0, 0, 0)));
    uint32_t ms = 0, ls = 0;
    // The image's own read refused, so that the system's calls answer.
    faults().Fail("CreateFileA", os::kErrorAccessDenied, P("v.dll"));
    // This fault must be used up by one call: still in force, it would end the third read with -1
    // instead of 1.
    faults().Fail("GetFileVersionInfoA", os::kErrorAccessDenied, "", 1);
    EXPECT_EQ(MyGetFileVersion(P("v.dll").c_str(), &ms, &ls), -1);
    // A size of 0 with last error 0 counts as a file without version information, so the result is
    // 1 and not the -1 of a real error.
    faults().Fail("GetFileVersionInfoSizeA", 0, "", 1);
    EXPECT_EQ(MyGetFileVersion(P("v.dll").c_str(), &ms, &ls), 1);
    // This failure also gives 1 but logs nothing, which is why three reads leave only two log
    // lines below.
    faults().Fail("VerQueryValueA", 0, "", 1);
    EXPECT_EQ(MyGetFileVersion(P("v.dll").c_str(), &ms, &ls), 1);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(Log(),
              Line(6, "[<MyGetFileVersion>Last Error Code=5. Couldn\xB4t get file version info: " +
                          P("v.dll") + "]") +
                  Line(6,
                       "GetFileVersionInfoSize returns 0 and GetLastError too. Couldn\xB4t get "
                       "version information."));
    // Damaged images read as having no version resource: cut in the
    // headers, before the resource section (its raw data at 0x200-0x3FF),
    // or inside its directories. A cut within the last 0x200 bytes of the
    // section leaves it whole for the system, as it maps the file.
    const std::string good = MakeVersionedPe(1, 0, 0, 0);
    // 0x1FF ends one byte short of the section, and 0x230 keeps only its first 0x30 bytes.
    for (size_t cut : {size_t{0x40}, size_t{0x100}, size_t{0x1FF}, size_t{0x230}}) {
        EXPECT_FALSE(sim::FindVersionResource(good.substr(0, cut))) << cut;
    }
    EXPECT_TRUE(sim::FindVersionResource(good.substr(0, 0x3FF)));
    EXPECT_TRUE(sim::FindVersionResource(good));
}

}  // namespace
}  // namespace zor::test
