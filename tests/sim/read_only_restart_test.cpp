// A read-only file that is in use: its replacement or deletion is scheduled
// with the attribute cleared, so that the restart, which cannot replace or
// delete a read-only file, carries it out. Wine's restart replaces read-only
// files anyway, so this runs on the simulated machine only.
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

class ReadOnlyRestartTest : public LoggedFilesTest {
  protected:
    void SetUp() override {
        LoggedFilesTest::SetUp();
        // Both paths end in a backslash, so the tests can append a bare file name.
        src_ = P("src\\");
        dest_ = P("dest\\");
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().MakeDirs(dest_));
        // WININIT.INI, which holds the scheduled operations of the 9x family, lies in this folder.
        ASSERT_TRUE(machine().MakeDirs(WindowsDir()));
        Put(zor::Run().SourcePath, sizeof zor::Run().SourcePath, src_);
        Put(zor::Run().DestPath, sizeof zor::Run().DestPath, dest_);
    }
    // A file whose attributes cannot be read, such as a missing one, counts as not read-only. A
    // false answer alone therefore does not prove that the file is there.
    bool ReadOnly(const std::string& path) {
        os::DWORD a = 0;
        return os::Files().GetFileAttributesA(path.c_str(), &a) == 0 &&
               (a & os::kFileAttributeReadOnly) != 0;
    }
    std::string src_;
    std::string dest_;
    int32_t result_ = 0;
};

TEST_F(ReadOnlyRestartTest, TheRestartRefusesAReadOnlyTarget) {
    // What the simulated machine does with a read-only target, as Windows.
    const std::string target = dest_ + "t.dll";
    ASSERT_TRUE(machine().WriteFile(src_ + "t.dll", "new"));
    ASSERT_TRUE(machine().WriteFile(target, "old"));
    ASSERT_TRUE(machine().SetReadOnly(target, true));
    EXPECT_EQ(os::Files().CopyFileA((src_ + "t.dll").c_str(), target.c_str(), false),
              os::kErrorAccessDenied);
    // Scheduling succeeds although the direct copy was just refused: the read-only target is only
    // noticed when the restart carries the operation out. This is why the installer has to clear
    // the attribute beforehand.
    EXPECT_EQ(os::Files().MoveFileExA((src_ + "t.dll").c_str(), target.c_str(),
                                      os::kMoveFileReplaceExisting | os::kMoveFileDelayUntilReboot),
              0u);
    machine().Restart();
    EXPECT_EQ(machine().ReadFile(target).value_or(""), "old");
    EXPECT_TRUE(machine().Exists(src_ + "t.dll")) << "the failed operation is dropped";
    EXPECT_TRUE(machine().PendingFileRenames().empty());
}

TEST_F(ReadOnlyRestartTest, ALockedReadOnlyDestinationIsReplacedAtTheRestart) {
    for (const int32_t kind : {kOsNt6x64, kOs98}) {
        SCOPED_TRACE(kind);
        // OsKind tells the code under test which system it runs on, platformId tells the simulated
        // machine. The two have to agree, or the replacement would be scheduled in one way and
        // looked for in another.
        zor::Run().OsKind = kind;
        sim()->os.platformId =
            kind == kOs98 ? os::kVerPlatformWin32Windows : os::kVerPlatformWin32Nt;
        const std::string target = dest_ + "agent.exe";
        ASSERT_TRUE(machine().WriteFile(src_ + "agent.exe", "new agent"));
        ASSERT_TRUE(machine().WriteFile(target, "running agent"));
        ASSERT_TRUE(machine().SetReadOnly(target, true));
        // The first round leaves NeedReboot here, which would make the check in the second round
        // pass by itself.
        result_ = 0;
        std::vector<FileData> records = {FileRecord(src_, "agent.exe", dest_, "agent.exe")};
        zor::Run().SetupFlags = ZORSETUP_DELETE_ALL_SRCFILES;
        {
            // The holder shares reading only, so the file can be neither overwritten nor deleted
            // while it lives. The block ends the hold before the restart.
            auto running = machine().Hold(target, os::kFileShareRead);
            ASSERT_TRUE(running);
            EXPECT_EQ(InstallFiles(1, records.data(), &result_), 1);
        }
        EXPECT_EQ(result_, NeedReboot);
        // The attribute has to be gone already now, since the restart itself would refuse the
        // target.
        EXPECT_FALSE(ReadOnly(target));
        EXPECT_FALSE(machine().Exists(src_ + "agent.exe"));
        EXPECT_NE(Log().find("[Read-only attribute cleared]"), std::string::npos);
        machine().Restart();
        EXPECT_EQ(machine().ReadFile(target).value_or(""), "new agent");
        // The new file waits in the Temp folder until the restart, which has to move it and not
        // leave a second copy.
        EXPECT_FALSE(machine().Exists(dest_ + "Temp\\agent.exe"));
    }
}

TEST_F(ReadOnlyRestartTest, ALockedReadOnlyFileIsDeletedAtTheRestart) {
    zor::Run().OsKind = kOsNt6x64;
    const std::string file = dest_ + "old.dll";
    ASSERT_TRUE(machine().WriteFile(file, "old"));
    ASSERT_TRUE(machine().SetReadOnly(file, true));
    std::vector<FileData> records = {FileRecord("", "old.dll", dest_, "old.dll")};
    zor::Run().SetupFlags = 0;
    {
        // Deletion is not shared, so the uninstall cannot remove the file at once and has to
        // schedule it.
        auto running = machine().Hold(file, os::kFileShareRead);
        ASSERT_TRUE(running);
        EXPECT_EQ(UninstallFiles(1, records.data(), &result_), 1);
    }
    EXPECT_EQ(result_, NeedReboot);
    // The two notes are searched as one string, which also proves their order: first the attribute
    // is cleared, then the deletion is scheduled.
    EXPECT_NE(Log().find("[Read-only attribute cleared][File marked to be copied or deleted on "
                         "reboot][OK]"),
              std::string::npos);
    machine().Restart();
    EXPECT_FALSE(machine().Exists(file));
}

// The refusal as Windows documents it: the attribute goes, the copy is made
// again, and an attribute that cannot be cleared fails the copy with
// nothing scheduled.
TEST_F(ReadOnlyRestartTest, AReadOnlyDestinationThatRefusesTheCopyLosesTheAttribute) {
    zor::Run().OsKind = kOsNt6x64;
    ASSERT_TRUE(machine().WriteFile(src_ + "app.dll", "new"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "app.dll", "old"));
    ASSERT_TRUE(machine().SetReadOnly(dest_ + "app.dll", true));
    const std::string src = src_ + "app.dll";
    const std::string dst = dest_ + "app.dll";
    EXPECT_EQ(CopyOrReplaceFile(src.c_str(), dst.c_str(), &result_), 1);
    // Nobody holds the file, so clearing the attribute is enough and no restart is asked for.
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(machine().ReadFile(dst).value_or(""), "new");
    EXPECT_EQ(Log(), Line(5, "<CopyOrReplaceFile> Src:\"" + src + "\" Dest:\"" + dst + "\"") +
                         "[Read-only attribute cleared][OK]");

    // An attribute that cannot be cleared: no copy, nothing scheduled.
    ASSERT_TRUE(machine().SetReadOnly(dst, true));
    faults().Fail("SetFileAttributesA", os::kErrorAccessDenied);
    // The log grows from call to call; its size is kept so that only the text of the second call
    // is compared.
    const size_t before = Log().size();
    EXPECT_EQ(CopyOrReplaceFile(src.c_str(), dst.c_str(), &result_), 0);
    EXPECT_EQ(result_, 0);
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    // The 5 is the access denied code injected above. The apostrophe is the single byte B4, and
    // the escape ends before the t because that is no hex digit.
    EXPECT_EQ(Log().substr(before),
              Line(5, "<CopyOrReplaceFile> Src:\"" + src + "\" Dest:\"" + dst + "\"") +
                  "[Error Code=5. Couldn\xB4t clear the read-only attribute]");
    faults().Clear();
    machine().SetReadOnly(dst, false);
}

}  // namespace
}  // namespace zor::test
