// Copies and deletions scheduled for the next restart, carried out by a
// restart: the simulated one, or Wine's start-up program on the real system.
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/install_files.h"
#include "files/reboot_ops.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "support/file_records.h"

namespace zor::test {
namespace {

using namespace std::string_literals;

// Schedules copies and deletions for the next restart, checks what was recorded, then restarts the
// machine and checks the files. Depending on the OsKind in the run state, the engine records
// either pairs in the pending renames list or lines in the [rename] section of WININIT.INI, and a
// file to be copied is first put into Temp under the destination. Other tests cover the helpers
// that append to an INI section and estimate its length. Both records belong to the whole machine,
// so the fixture clears them before and after each test.
class RebootOpsTest : public LoggedFilesTest {
  protected:
    void SetUp() override {
        LoggedFilesTest::SetUp();
        machine().ClearPendingFileRenames();
        dest_ = P("dest\\");
        ASSERT_TRUE(machine().MakeDirs(dest_));
        Put(zor::Run().DestPath, sizeof zor::Run().DestPath, dest_);
        // The NT family is the default here; the tests of the WININIT.INI route set another kind
        // themselves before they schedule anything.
        zor::Run().OsKind = kOsNt6x64;
        wininit_ = WindowsDir() + "\\WININIT.INI";
        machine().MakeDirs(WindowsDir());
        machine().Remove(wininit_);
        machine().Remove(WindowsDir() + "\\WININIT.BAK");
    }
    void TearDown() override {
        machine().ClearPendingFileRenames();
        machine().Remove(wininit_);
        machine().Remove(WindowsDir() + "\\WININIT.BAK");
        LoggedFilesTest::TearDown();
    }
    static std::string Nt(const std::string& path) { return "\\??\\" + path; }
    std::string ShortName(const std::string& path) {
        char buffer[300] = "";
        os::DWORD error = 0;
        os::Files().GetShortPathNameA(path.c_str(), buffer, sizeof buffer, &error);
        return buffer;
    }
    std::string dest_;
    std::string wininit_;
    // Starts at 0 for each test, because the framework builds a new fixture object every time. A
    // test can therefore tell NeedReboot written by the engine from a word left alone.
    int32_t result_ = 0;
};

TEST_F(RebootOpsTest, NtCopyOfALockedFileIsDoneByTheRestart) {
    ASSERT_TRUE(machine().WriteFile(P("new.dll"), "new"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "app.dll", "old"));
    const std::string src = P("new.dll");
    const std::string dst = dest_ + "app.dll";
    {
        // Sharing reading alone keeps the copy from writing to the destination, which forces the
        // postponed route. The handle must be gone before the restart, hence the block.
        auto running = machine().Hold(dst, os::kFileShareRead);
        ASSERT_TRUE(running);
        EXPECT_EQ(CopyOrReplaceFile(src.c_str(), dst.c_str(), &result_), 1);
    }
    // The call returns 1 although the destination still has its old content: a scheduled copy
    // counts as success, and only the result word tells the caller that a restart is needed.
    EXPECT_EQ(result_, NeedReboot);
    EXPECT_EQ(machine().ReadFile(dest_ + "Temp\\new.dll").value_or(""), "new");
    EXPECT_EQ(machine().ReadFile(dst).value_or(""), "old");
    EXPECT_EQ(Log(),
              Line(5, "<CopyOrReplaceFile> Src:\"" + src + "\" Dest:\"" + dst + "\"") +
                  "Couldn\xB4t copy or replace file. The process cannot access the file because "
                  "another process has locked a portion of the file. LastErrorCode:\"32\""
                  "[Creating Temp directory][OK][Temp file created]"
                  "[File marked to be copied or deleted on reboot][OK]");
    // The list is made of pairs, source then target, carried out in order. The copy out of Temp
    // therefore has to stand before the removal of Temp, which would otherwise find the directory
    // still occupied.
    const std::vector<std::string> expected = {Nt(dest_ + "Temp\\new.dll"), "!" + Nt(dst),
                                               Nt(dest_ + "Temp\\"), ""};
    EXPECT_EQ(machine().PendingFileRenames(), expected);

    ASSERT_TRUE(machine().Restart());
    EXPECT_EQ(machine().ReadFile(dst).value_or(""), "new");
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
}

TEST_F(RebootOpsTest, ScheduledOperationsAreRecordedInTheSystemsForm) {
    // Full paths behind "\\??\\", the drive letter as written, "!" for a
    // replacement, an empty target for a deletion.
    const std::string lower = "c" + Scratch().substr(1);
    const os::DWORD delay = os::kMoveFileReplaceExisting | os::kMoveFileDelayUntilReboot;
    // The path is made absolute and tidied before it is recorded: a\..\X.txt becomes X.txt, and
    // /sub//y.txt becomes sub\y.txt. The platform call returns an error code, so 0 means success.
    ASSERT_EQ(os::Files().MoveFileExA((lower + "a\\..\\X.txt").c_str(),
                                      (lower + "/sub//y.txt").c_str(), delay),
              0u);
    // A deletion gets no "!" even though the replace flag is set, and the last move gets none
    // because it is scheduled without that flag.
    ASSERT_EQ(os::Files().MoveFileExA(P("dir\\").c_str(), nullptr, delay), 0u);
    ASSERT_EQ(os::Files().MoveFileExA(P("f.txt").c_str(), P("g.txt").c_str(),
                                      os::kMoveFileDelayUntilReboot),
              0u);
    const std::vector<std::string> expected = {Nt(lower + "X.txt"), "!" + Nt(lower + "sub\\y.txt"),
                                               Nt(P("dir\\")),      "",
                                               Nt(P("f.txt")),      Nt(P("g.txt"))};
    EXPECT_EQ(machine().PendingFileRenames(), expected);
}

TEST_F(RebootOpsTest, SameNamedFilesKeepTheirOwnTemporaryCopies) {
    ASSERT_TRUE(machine().MakeDirs(P("a")));
    ASSERT_TRUE(machine().MakeDirs(P("b")));
    ASSERT_TRUE(machine().MakeDirs(dest_ + "one"));
    ASSERT_TRUE(machine().MakeDirs(dest_ + "two"));
    ASSERT_TRUE(machine().WriteFile(P("a\\x.dll"), "from a"));
    ASSERT_TRUE(machine().WriteFile(P("b\\x.dll"), "from b"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "one\\x.dll", "old one"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "two\\x.dll", "old two"));
    {
        // Sharing nothing makes both copies fail at once, so both go through Temp. The two sources
        // have the same file name, and the second temporary copy takes the suffix .1 instead of
        // overwriting the first; without it both destinations would end up with the content from
        // b.
        auto one = machine().Hold(dest_ + "one\\x.dll", 0);
        auto two = machine().Hold(dest_ + "two\\x.dll", 0);
        ASSERT_TRUE(one && two);
        EXPECT_EQ(
            CopyOrReplaceFile(P("a\\x.dll").c_str(), (dest_ + "one\\x.dll").c_str(), &result_), 1);
        EXPECT_EQ(
            CopyOrReplaceFile(P("b\\x.dll").c_str(), (dest_ + "two\\x.dll").c_str(), &result_), 1);
    }
    EXPECT_EQ(machine().ReadFile(dest_ + "Temp\\x.dll").value_or(""), "from a");
    EXPECT_EQ(machine().ReadFile(dest_ + "Temp\\x.dll.1").value_or(""), "from b");
    ASSERT_TRUE(machine().Restart());
    EXPECT_EQ(machine().ReadFile(dest_ + "one\\x.dll").value_or(""), "from a");
    EXPECT_EQ(machine().ReadFile(dest_ + "two\\x.dll").value_or(""), "from b");
    // The first removal of Temp failed while the second copy was in it; the
    // last one found it empty.
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));
}

TEST_F(RebootOpsTest, NtDeleteModeAndPathsAlreadyGone) {
    const std::string file = dest_ + "old.log";
    ASSERT_TRUE(machine().WriteFile(file, "x"));
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(file.c_str(), nullptr, &result_), 1);
    EXPECT_EQ(result_, NeedReboot);
    // Deleting needs no temporary copy, so the list holds just the file with an empty target and
    // Temp is not created.
    EXPECT_EQ(machine().PendingFileRenames(), (std::vector<std::string>{Nt(file), ""}));
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));

    int32_t untouched = 0;
    const std::string gone = dest_ + "gone.log";
    // An empty target asks for a deletion just as a null one does. A file that is already gone
    // leaves nothing to do, so the call succeeds without asking for a restart, while a copy from a
    // missing source fails.
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(gone.c_str(), "", &untouched), 1);
    EXPECT_EQ(untouched, 0);
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(gone.c_str(), (dest_ + "x").c_str(), &untouched), 0);
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(nullptr, nullptr, &untouched), 0);
    EXPECT_EQ(untouched, 0);
    EXPECT_EQ(Log(),
              "[File marked to be copied or deleted on reboot][OK]"
              "<MarkFileForCopyOrDeleteOnReboot> The file no longer exists. "
              "<MarkFileForCopyOrDeleteOnReboot> Error, source file doesn\xB4t exists. "
              "<MarkFileForCopyOrDeleteOnReboot> Error, Invalid params. ");
    // Still the one pair, two strings, from the first call: none of the three later calls added
    // anything.
    EXPECT_EQ(machine().PendingFileRenames().size(), 2u);

    // A scheduled path that is gone by the restart is dropped there.
    ASSERT_TRUE(machine().Remove(file));
    ASSERT_TRUE(machine().Restart());
    EXPECT_TRUE(machine().PendingFileRenames().empty());
}

TEST_F(RebootOpsTest, Win9xAppendsRenameLinesAndTheRestartCarriesThemOut) {
    zor::Run().OsKind = kOs98;
    const std::string a = dest_ + "first.log";
    const std::string b = dest_ + "second.log";
    const std::string dst = dest_ + "app.dll";
    ASSERT_TRUE(machine().WriteFile(a, "a"));
    ASSERT_TRUE(machine().WriteFile(b, "b"));
    ASSERT_TRUE(machine().WriteFile(dst, "old"));
    ASSERT_TRUE(machine().WriteFile(P("new.dll"), "new"));
    // No WININIT.INI yet: it is created holding the section.
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(a.c_str(), nullptr, &result_), 1);
    EXPECT_EQ(result_, NeedReboot);
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(b.c_str(), nullptr, &result_), 1);
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(P("new.dll").c_str(), dst.c_str(), &result_), 1);
    const std::string temp = dest_ + "Temp\\new.dll";
    // A deletion is written as NUL=file and a replacement as destination=source, the reverse of
    // the order used in the pending list. Both sides are short names, so the expected text is
    // built while the files still exist and have one.
    EXPECT_EQ(machine().ReadFile(wininit_).value_or(""),
              "[rename]\r\nNUL=" + ShortName(a) + "\r\nNUL=" + ShortName(b) + "\r\n" +
                  ShortName(dst) + "=" + ShortName(temp) + "\r\n");
    // A replacement needs an existing destination on this family.
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(P("new.dll").c_str(), (dest_ + "none.dll").c_str(),
                                              &result_),
              0);
    const std::string log = Log();
    EXPECT_NE(log.find("[Error Code=2. Couldn\xB4t get short path: " + dest_ + "none.dll]"),
              std::string::npos)
        << log;

    // The restart of a 9x machine (Wine's restart carries WININIT.INI out
    // whatever version it shows).
    if (sim()) {
        // Changed just before the restart, which is the step that reads it. The scheduling above
        // depends on OsKind alone to pick its route.
        sim()->os.platformId = os::kVerPlatformWin32Windows;
    }
    ASSERT_TRUE(machine().Restart());
    EXPECT_FALSE(machine().Exists(a));
    EXPECT_FALSE(machine().Exists(b));
    EXPECT_EQ(machine().ReadFile(dst).value_or(""), "new");
    // After the restart the instructions are no longer under their own name, so a further restart
    // would not repeat them; WININIT.BAK is there instead.
    EXPECT_FALSE(machine().Exists(wininit_));
    EXPECT_TRUE(machine().Exists(WindowsDir() + "\\WININIT.BAK"));
}

TEST_F(RebootOpsTest, SchedulingFailuresEndTheCallersLine) {
    const std::string file = dest_ + "f.dll";
    const std::string target = dest_ + "t.dll";
    ASSERT_TRUE(machine().WriteFile(file, "f"));
    ASSERT_TRUE(machine().WriteFile(target, "t"));
    struct Row {
        const char* what;
        int32_t kind;
        bool copyMode;
        const char* op;
        os::DWORD error;
        const char* pattern;
        int32_t result;
        std::string tail;  // what the call's appended texts end with
    };
    const std::string marked = "[File marked to be copied or deleted on reboot][OK]";
    // The first row is the one that still succeeds: the file itself is already scheduled, and
    // failing to schedule the removal of Temp costs a log entry. In the other rows nothing usable
    // was recorded, so the call returns 0 and the result word stays 0.
    const Row rows[] = {
        {"Temp removal cannot be scheduled", kOsXp, true, "MoveFileExA", 5, "*Temp\\", 1,
         "[Temp file created][Error Code=5. Couldn\xB4t delay copy or delete Temp directory until "
         "reboot]" +
             marked},
        {"Temp cannot be created", kOsXp, true, "CreateDirectoryA", 5, "*Temp\\", 0,
         "[ERROR. Couldn\xB4t create directory]"},
        {"section cannot be written", kOs98, false, "WritePrivateProfileSectionA", 5, "", 0,
         "[ERROR. Couldn\xB4t append field to Winini.ini section]"},
        {"no windows directory", kOsMe, false, "GetWindowsDirectoryA", 5, "", 0,
         "[Error Code=0. Couldn\xB4t get windows directory]"},
        {"no short path", kOs95, false, "GetShortPathNameA", 5, "", 0,
         "[Error Code=5. Couldn\xB4t get short path: " + file + "]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        machine().ClearPendingFileRenames();
        machine().Remove(dest_ + "Temp");
        zor::Run().OsKind = r.kind;
        faults().Fail(r.op, r.error, r.pattern, 1);
        // The log grows from row to row, so the part added by this call is cut out by the length
        // it had before.
        const std::string before = Log();
        int32_t word = 0;
        EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(file.c_str(),
                                                  r.copyMode ? target.c_str() : nullptr, &word),
                  r.result);
        EXPECT_EQ(word, r.result == 1 ? NeedReboot : 0);
        const std::string lines = Log().substr(before.size());
        // Must be an assertion that ends the test: with a shorter text the unsigned subtraction
        // below would wrap round and substr would throw.
        ASSERT_GE(lines.size(), r.tail.size()) << lines;
        EXPECT_EQ(lines.substr(lines.size() - r.tail.size()), r.tail) << lines;
        // Drops a fault that was not used up, so it can't strike in the next row.
        faults().Clear();
    }
    // Scheduling touches neither file now.
    EXPECT_TRUE(machine().Exists(file));
    EXPECT_TRUE(machine().Exists(target));
}

TEST_F(RebootOpsTest, AppendingKeepsTheOtherSectionsAndEveryLine) {
    // The rename section is missing; its lines hold "[" after their first
    // character, which cuts the size estimate short.
    ASSERT_TRUE(machine().WriteFile(wininit_, "[other]\r\nkeep=1\r\n"));
    EXPECT_EQ(AppendLineToIniSection("NUL", "C:\\A[1]", "rename", wininit_.c_str()), 1);
    for (int i = 2; i <= 40; ++i) {
        const std::string value = "C:\\A[" + std::to_string(i) + "]";
        ASSERT_EQ(AppendLineToIniSection("NUL", value.c_str(), "rename", wininit_.c_str()), 1);
    }
    // The 40 lines take 511 bytes with their NULs: nine of 12 bytes and 31 of 13. An append that
    // trusted the estimate for its buffer would lose lines when it writes the section back.
    EXPECT_LT(GetIniSectionLength(wininit_.c_str(), "rename"), 200);
    std::string expected = "[other]\r\nkeep=1\r\n[rename]\r\n";
    for (int i = 1; i <= 40; ++i) {
        expected += "NUL=C:\\A[" + std::to_string(i) + "]\r\n";
    }
    EXPECT_EQ(machine().ReadFile(wininit_).value_or(""), expected);
    // A read-only file, a missing directory and missing arguments fail.
    // (Wine run as root opens read-only files for writing: the simulated
    // machine answers as Windows does.)
    if (sim()) {
        ASSERT_TRUE(machine().SetReadOnly(wininit_, true));
        EXPECT_EQ(AppendLineToIniSection("NUL", "C:\\B", "rename", wininit_.c_str()), 0);
        machine().SetReadOnly(wininit_, false);
    }
    // Each refused call must leave the file as it was, which the comparison after them checks once
    // for all.
    EXPECT_EQ(AppendLineToIniSection("NUL", "C:\\B", "rename", P("no\\w.ini").c_str()), 0);
    EXPECT_EQ(AppendLineToIniSection("NUL", "C:\\B", "", wininit_.c_str()), 0);
    EXPECT_EQ(AppendLineToIniSection(nullptr, "C:\\B", "rename", wininit_.c_str()), 0);
    EXPECT_EQ(machine().ReadFile(wininit_).value_or(""), expected);
}

TEST_F(RebootOpsTest, HeadersTheEstimateDoesNotSeeKeepTheirLines) {
    // The profile functions take these headers for the section "rename";
    // the estimate looks for the literal "[RENAME]" and finds none.
    const char* headers[] = {"[ rename ]", "[rename ]", "[\trename]", "[ RENAME\t]"};
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        ASSERT_TRUE(machine().WriteFile(wininit_, std::string(header) +
                                                      "\r\nNUL=C:\\OTHER\\A\r\n"
                                                      "C:\\OTHER\\B=C:\\OTHER\\B.NEW\r\n"
                                                      "[other]\r\nkeep=1\r\n"));
        // An estimate of 0 does not prove that the section is absent. Taking it as proof would
        // replace the lines of another program by the new one.
        EXPECT_EQ(GetIniSectionLength(wininit_.c_str(), "rename"), 0);
        ASSERT_EQ(AppendLineToIniSection("NUL", "C:\\MINE", "rename", wininit_.c_str()), 1);
        char lines[512];
        const os::DWORD n = os::Profile().GetPrivateProfileSectionA("rename", lines, sizeof lines,
                                                                    wininit_.c_str(), nullptr);
        // The returned length takes in the NUL after each line, so the string built from it ends
        // with one. The new line follows the existing ones in their order.
        EXPECT_EQ(std::string(lines, n),
                  "NUL=C:\\OTHER\\A\0C:\\OTHER\\B=C:\\OTHER\\B.NEW\0NUL=C:\\MINE\0"s);
        const os::DWORD other = os::Profile().GetPrivateProfileSectionA(
            "other", lines, sizeof lines, wininit_.c_str(), nullptr);
        EXPECT_EQ(std::string(lines, other), "keep=1\0"s);
    }
}

TEST_F(RebootOpsTest, ASectionFarLongerThanItsEstimateIsReadWhole) {
    // Every line holds "[" after its first character: the estimate stops at
    // the first one, the section is read again with more room until it fits.
    std::string text = "[rename]\r\n";
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "NUL=C:\\D[" + std::to_string(i) + "]\\" + std::string(20, 'x');
        text += line + "\r\n";
        expected += line + '\0';
    }
    ASSERT_TRUE(machine().WriteFile(wininit_, text));
    // Each line takes 32 bytes plus its digits, 70890 in all, so the section exceeds both 32767
    // and 65535 and one enlargement to either size would not be enough.
    ASSERT_GT(expected.size(), 32767u);
    EXPECT_LT(GetIniSectionLength(wininit_.c_str(), "rename"), 100);
    ASSERT_EQ(AppendLineToIniSection("NUL", "C:\\MINE", "rename", wininit_.c_str()), 1);
    expected += "NUL=C:\\MINE\0"s;
    std::vector<char> lines(200000);
    const os::DWORD n = os::Profile().GetPrivateProfileSectionA(
        "rename", lines.data(), static_cast<os::DWORD>(lines.size()), wininit_.c_str(), nullptr);
    EXPECT_EQ(std::string(lines.data(), n), expected);
}

// The pending operations value as its bytes stand.
class PendingValue {
  public:
    static constexpr char kKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
    static constexpr char kName[] = "PendingFileRenameOperations";
    // Stores the bytes untouched, with whatever terminators the caller put in, so that a list can
    // be set up that the scheduling calls would not write themselves. Creates the key if it isn't
    // there.
    static bool Set(os::DWORD type, const std::string& bytes) {
        os::HKEY k = nullptr;
        if (os::Registry().RegCreateKeyExA(os::kHkeyLocalMachine, kKey, os::kKeyAllAccess, &k,
                                           nullptr) != 0) {
            return false;
        }
        const os::DWORD e = os::Registry().RegSetValueExA(
            k, kName, type, reinterpret_cast<const os::BYTE*>(bytes.data()),
            static_cast<os::DWORD>(bytes.size()));
        os::Registry().RegCloseKey(k);
        return e == 0;
    }
    // Returns the stored bytes with their terminators. A missing key, a missing value or one
    // longer than 4096 bytes all come back as an empty string.
    static std::string Get(os::DWORD* type) {
        os::HKEY k = nullptr;
        std::string data(4096, '\0');
        os::DWORD size = static_cast<os::DWORD>(data.size());
        *type = 0;
        if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, kKey, os::kKeyRead, &k) != 0) {
            return std::string();
        }
        const os::DWORD e = os::Registry().RegQueryValueExA(
            k, kName, type, reinterpret_cast<os::BYTE*>(&data[0]), &size);
        os::Registry().RegCloseKey(k);
        return e == 0 ? data.substr(0, size) : std::string();
    }
};

TEST_F(RebootOpsTest, ADelayedMoveAddsToTheListAsItStands) {
    // Another program's list with an empty source in it: everything stays,
    // the new pair follows it.
    const std::string theirs = "\\??\\C:\\x\0\0\0\\??\\C:\\y\0\0\0"s;
    ASSERT_TRUE(PendingValue::Set(os::kRegMultiSz, theirs));
    const std::string file = dest_ + "b.txt";
    EXPECT_EQ(os::Files().MoveFileExA(file.c_str(), nullptr, os::kMoveFileDelayUntilReboot), 0u);
    os::DWORD type = 0;
    // The new pair takes the place of the closing NUL, hence one byte less of the old list, and
    // brings its own terminator, empty target and closing NUL.
    EXPECT_EQ(PendingValue::Get(&type), theirs.substr(0, theirs.size() - 1) + Nt(file) + "\0\0\0"s);
    EXPECT_EQ(type, os::kRegMultiSz);

    // A value of another type is not added to: the call fails.
    ASSERT_TRUE(PendingValue::Set(os::kRegSz, "x\0"s));
    EXPECT_EQ(os::Files().MoveFileExA(file.c_str(), nullptr, os::kMoveFileDelayUntilReboot),
              os::kErrorInvalidData);
    EXPECT_EQ(PendingValue::Get(&type), "x\0"s);
    EXPECT_EQ(type, os::kRegSz);
    // ...and so does the scheduling that relies on it.
    ASSERT_TRUE(machine().WriteFile(file, "b"));
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(file.c_str(), nullptr, &result_), 0);
    EXPECT_EQ(result_, 0);
    EXPECT_NE(Log().find("[Error Code=13. Couldn\xB4t delay copy or delete file until reboot]"),
              std::string::npos);
}

TEST_F(RebootOpsTest, SectionLengthEstimate) {
    const std::string ini = P("s.ini");
    ASSERT_TRUE(machine().WriteFile(
        ini, "x=1\r\n  [ReName] tail\r\nNUL=C:\\a\r\nNUL=C:\\b\nab[c\r\n[other]\r\nz=9\r\n"));
    struct Row {
        const char* section;
        int32_t expected;
    };
    // Header line "  [RENAME] TAIL": 15 - 2 - 8 + 2 = 7; two lines of 8
    // characters, 10 each; "AB[C" adds 2 and ends the count.
    const Row rows[] = {{"rename", 29}, {"RENAME", 29}, {"other", 2 + 5}, {"missing", 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(GetIniSectionLength(ini.c_str(), r.section), r.expected) << r.section;
    }
    EXPECT_EQ(GetIniSectionLength(P("none.ini").c_str(), "rename"), 0);
    EXPECT_EQ(GetIniSectionLength(nullptr, "rename"), 0);
    // A line longer than the reader's buffer still ends the estimate.
    ASSERT_TRUE(machine().WriteFile(ini, "[rename]\r\nNUL=" + std::string(5000, 'x') + "\r\n"));
    const int32_t n = GetIniSectionLength(ini.c_str(), "rename");
    // The line has 4 + 5000 characters and the header adds 2. The upper bound leaves 8 more for
    // line ends, so counting any sizeable piece of the line twice would show.
    EXPECT_GE(n, 5004 + 2);
    EXPECT_LE(n, 5004 + 2 + 8);
}

}  // namespace
}  // namespace zor::test
