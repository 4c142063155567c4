// The file steps name the file the record names: paths that do not fit are
// refused, one file named two ways is one file, a read-only destination is
// replaced, and a file that cannot be examined is a failure.
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/install_files.h"
#include "files/reboot_ops.h"
#include "platform/platform.h"
#include "support/file_records.h"

namespace zor::test {
namespace {

// Runs the file steps on files in a source and a destination folder made for each test, and checks
// what they leave behind: the return value, the result word, the disk, the pending renames and the
// log text. SetUp stores both folders in the shared run state, and the Install and Uninstall
// helpers set the flags there just before the step. Injected faults play the part of a denied
// system call and are cleared before a test tidies up.
class FilePathsTest : public LoggedFilesTest {
  protected:
    void SetUp() override {
        LoggedFilesTest::SetUp();
        // Pending renames belong to the machine, not to the test folders; one left by another test
        // would break the checks for an empty list.
        machine().ClearPendingFileRenames();
        src_ = P("src\\");
        dest_ = P("dest\\");
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().MakeDirs(dest_));
        Put(zor::Run().SourcePath, sizeof zor::Run().SourcePath, src_);
        Put(zor::Run().DestPath, sizeof zor::Run().DestPath, dest_);
        zor::Run().OsKind = kOsNt6x64;
    }
    void TearDown() override {
        machine().ClearPendingFileRenames();
        LoggedFilesTest::TearDown();
    }
    // The flags reach the step through the run state, not as an argument. The records are passed
    // by a pointer that allows changes, so a test can read InstallFile back afterwards.
    int32_t Install(std::vector<FileData>& records, uint32_t flags) {
        zor::Run().SetupFlags = flags;
        return InstallFiles(static_cast<int32_t>(records.size()), records.data(), &result_);
    }
    int32_t Uninstall(std::vector<FileData>& records) {
        zor::Run().SetupFlags = 0;
        return UninstallFiles(static_cast<int32_t>(records.size()), records.data(), &result_);
    }
    std::string Short(const std::string& path) {
        char buffer[300] = "";
        os::DWORD error = 0;
        const os::DWORD n =
            os::Files().GetShortPathNameA(path.c_str(), buffer, sizeof buffer, &error);
        // On success n is the length without the terminator; for too small a buffer it is the size
        // needed. That case and 0 both give an empty string.
        return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
    }
    // A directory whose path, with its backslash, is `length` characters.
    std::string DirectoryOfLength(size_t length) {
        const std::string base = P("d");
        // With a base of 40 characters and a length of 248, 207 x's and the backslash make up the
        // rest. The base has to be shorter than the length, or the unsigned subtraction would
        // wrap.
        std::string dir = base + std::string(length - 1 - base.size(), 'x') + "\\";
        EXPECT_EQ(dir.size(), length);
        EXPECT_TRUE(machine().MakeDirs(dir));
        return dir;
    }
    std::string src_;
    std::string dest_;
    int32_t result_ = 0;
};

// With a 248-character directory and the name "settings.ini.install-backup"
// a path cut to 260 characters is "...\settings.ini": another file.
TEST_F(FilePathsTest, PathsThatDoNotFitAreRefusedNeverCut) {
    const std::string dir = DirectoryOfLength(248);
    const std::string name = "settings.ini.install-backup";
    const std::string victim = dir + "settings.ini";
    // 248 and the 12 characters of settings.ini make 260, while the full name of 27 makes 275;
    // without this sum a cut path would not hit the victim.
    ASSERT_EQ(victim.size(), 260u);
    ASSERT_TRUE(machine().WriteFile(victim, "the user's settings"));

    std::vector<FileData> uninstall = {FileRecord("", name, dir, name)};
    EXPECT_EQ(Uninstall(uninstall), 0);
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(machine().ReadFile(victim).value_or(""), "the user's settings");
    std::string log = Log();
    EXPECT_NE(log.find(Line(3, "[Deleting file: " + dir + name + "]") +
                       "[ERROR: The full path is too long]"),
              std::string::npos)
        << log;

    // Installing onto it: the decision pass refuses the record.
    ASSERT_TRUE(machine().WriteFile(src_ + name, "backup"));
    std::vector<FileData> install = {FileRecord(src_, name, dir, name)};
    size_t before = log.size();
    EXPECT_EQ(Install(install, 0), 0);
    log = Log().substr(before);
    EXPECT_NE(log.find(Line(4, "[ERROR: The full path is too long: Src:\"" + src_ + name +
                                   "\" Dest:\"" + dir + name + "\"]")),
              std::string::npos)
        << log;
    EXPECT_EQ(machine().ReadFile(victim).value_or(""), "the user's settings");

    // A source too long to name is not deleted, and that fails the step, also
    // for a record the decision pass let go under IGNORE_IF_ERRORCHECKING.
    ASSERT_TRUE(machine().WriteFile(victim, "the user's settings"));
    std::vector<FileData> sources = {FileRecord(dir, name, dest_, "copy.ini")};
    before = Log().size();
    EXPECT_EQ(Install(sources, ZORSETUP_DELETE_ALL_SRCFILES | ZORSETUP_IGNORE_IF_ERRORCHECKING), 0);
    EXPECT_EQ(sources[0].InstallFile, 0);
    EXPECT_EQ(machine().ReadFile(victim).value_or(""), "the user's settings");
    EXPECT_FALSE(machine().Exists(dest_ + "copy.ini"));
    log = Log().substr(before);
    EXPECT_EQ(log.find("Deleting Src File"), std::string::npos) << log;
    // The hex escape ends at the t, which is no hex digit; a letter from a to f in its place would
    // become part of the number.
    EXPECT_NE(log.find(Line(3, "Some file couldn\xB4t be copied or deleted.")), std::string::npos)
        << log;

    // The longest path that fits is handled as any other.
    const std::string fits = DirectoryOfLength(247) + "settings.ini";
    // 247 and 12 make 259, which leaves one byte of a 260-byte buffer for the terminator.
    ASSERT_EQ(fits.size(), 259u);
    ASSERT_TRUE(machine().WriteFile(fits, "x"));
    std::vector<FileData> last = {
        FileRecord("", "settings.ini", fits.substr(0, 247), "settings.ini")};
    EXPECT_EQ(Uninstall(last), 1);
    EXPECT_FALSE(machine().Exists(fits));
}

// Each record spells the same file differently: by short name, with dot segments, with forward
// slashes, or with a short destination folder. A step that compared the spellings as text would
// take them for two files, and ZORSETUP_DELETE_ALL_SRCFILES could then delete the only copy as a
// source.
TEST_F(FilePathsTest, OneFileNamedTwoWaysIsNotCopiedOntoItself) {
    const std::string name = "Installed Settings File.ini";
    ASSERT_TRUE(machine().WriteFile(dest_ + name, "installed"));
    const std::string shortPath = Short(dest_ + name);
    ASSERT_FALSE(shortPath.empty());
    // On a volume that makes no short names the first record would spell source and destination
    // alike and prove nothing, so the test stops here.
    ASSERT_NE(shortPath, dest_ + name);
    const size_t slash = shortPath.rfind('\\');
    std::string forward = dest_;
    for (char& c : forward) {
        c = c == '\\' ? '/' : c;
    }
    // Folder and name are separate fields and the folder keeps its backslash, hence the cut at
    // slash + 1. The sub folder is not created here; the dots are resolved without it.
    std::vector<FileData> records = {
        FileRecord(shortPath.substr(0, slash + 1), shortPath.substr(slash + 1), dest_, name),
        FileRecord(dest_ + "sub\\..\\.\\", name, dest_, name),
        FileRecord(forward, name, dest_, name),
        FileRecord(dest_, name, Short(dest_), name),
    };
    EXPECT_EQ(Install(records, ZORSETUP_DELETE_ALL_SRCFILES), 1);
    EXPECT_EQ(result_, 0) << "nothing waits for a restart";
    EXPECT_EQ(machine().ReadFile(dest_ + name).value_or(""), "installed");
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    const std::string log = Log();
    const std::string sameText = "Source file is the same than dest file. No need to copy.[OK]";
    size_t same = 0;
    for (size_t at = log.find(sameText); at != std::string::npos; at = log.find(sameText, at + 1)) {
        ++same;
    }
    EXPECT_EQ(same, records.size()) << log;
    EXPECT_EQ(log.find("Deleting Src File"), std::string::npos) << log;
}

TEST_F(FilePathsTest, AReadOnlyDestinationIsReplaced) {
    ASSERT_TRUE(machine().WriteFile(src_ + "app.dll", "new"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "app.dll", "old"));
    ASSERT_TRUE(machine().SetReadOnly(dest_ + "app.dll", true));
    const std::string src = src_ + "app.dll";
    const std::string dst = dest_ + "app.dll";
    EXPECT_EQ(CopyOrReplaceFile(src.c_str(), dst.c_str(), &result_), 1);
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(machine().ReadFile(dst).value_or(""), "new");
    EXPECT_EQ(Log(), Line(5, "<CopyOrReplaceFile> Src:\"" + src + "\" Dest:\"" + dst + "\"") +
                         "[Read-only attribute cleared][OK]");

    // An attribute that cannot be cleared: no copy, nothing scheduled.
    ASSERT_TRUE(machine().SetReadOnly(dst, true));
    faults().Fail("SetFileAttributesA", os::kErrorAccessDenied);
    const size_t before = Log().size();
    EXPECT_EQ(CopyOrReplaceFile(src.c_str(), dst.c_str(), &result_), 0);
    EXPECT_EQ(result_, 0);
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    EXPECT_EQ(Log().substr(before),
              Line(5, "<CopyOrReplaceFile> Src:\"" + src + "\" Dest:\"" + dst + "\"") +
                  "[Error Code=5. Couldn\xB4t clear the read-only attribute]");
    // A read-only file cannot be deleted on Windows, so the attribute is taken off before the test
    // ends; the fault goes first, as it could stop that call too.
    faults().Clear();
    machine().SetReadOnly(dst, false);
}

TEST_F(FilePathsTest, AFileThatCannotBeExaminedIsNotScheduledAndFails) {
    const std::string file = dest_ + "locked.dll";
    ASSERT_TRUE(machine().WriteFile(file, "x"));
    faults().Fail("GetFileAttributesA", os::kErrorAccessDenied, file);
    EXPECT_EQ(MarkFileForCopyOrDeleteOnReboot(file.c_str(), nullptr, &result_), 0);
    EXPECT_EQ(result_, 0);
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    EXPECT_EQ(Log(), "<MarkFileForCopyOrDeleteOnReboot> The file is not accessible. ");

    // The uninstall of that file reports its failure.
    faults().Fail("DeleteFileA", os::kErrorAccessDenied, file);
    std::vector<FileData> records = {FileRecord("", "locked.dll", dest_, "locked.dll")};
    EXPECT_EQ(Uninstall(records), 0);
    EXPECT_EQ(result_, 0);
    // The faults go first, so that the check below sees the file itself and not an injected error.
    faults().Clear();
    EXPECT_TRUE(machine().Exists(file));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
}

}  // namespace
}  // namespace zor::test
