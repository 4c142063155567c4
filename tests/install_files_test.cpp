// Copying the files of a run into place and removing them again, naming the
// file the record names: paths that do not fit are refused, one file named two
// ways is one file, a read-only destination is replaced, and a file that
// cannot be examined is a failure.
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

// Runs the install and uninstall steps against the simulated or real files of FileStepTest. The
// helpers load the global run state before each call, while result_ is carried from call to call:
// a test that makes a second run and wants a fresh result must clear it itself.
class InstallFilesTest : public FileStepTest {
  protected:
    // The records are not const because the step may write to them: the decision pass can set
    // InstallFile to 0 in the caller's own vector.
    int32_t Install(std::vector<FileData>& records, uint32_t flags) {
        zor::Run().SetupFlags = flags;
        // Total and remaining start equal on every call, so the progress of an earlier run never
        // leaks into the next count.
        zor::Run().ProgressTotal = zor::Run().ProgressRemaining = 100;
        return InstallFiles(static_cast<int32_t>(records.size()), records.data(), &result_);
    }
    int32_t Uninstall(std::vector<FileData>& records, uint32_t flags = 0) {
        zor::Run().SetupFlags = flags;
        zor::Run().ProgressTotal = zor::Run().ProgressRemaining = 100;
        return UninstallFiles(static_cast<int32_t>(records.size()), records.data(), &result_);
    }
    // Progress units used by the latest Install or Uninstall. Three records handled leave 97 of
    // 100 remaining, which gives 3.
    int Steps() const { return 100 - zor::Run().ProgressRemaining; }
    int32_t result_ = 0;
};

TEST_F(InstallFilesTest, NoRecords) {
    // With a count of zero the null record pointer is accepted and the step succeeds.
    EXPECT_EQ(InstallFiles(0, nullptr, &result_), 1);
    EXPECT_EQ(UninstallFiles(0, nullptr, &result_), 1);
    // The whole log is compared, so this early return writes no "Fin" line. The accented letter is
    // the single byte 0xF3; typed directly into a UTF-8 source it would be two bytes and the
    // comparison would fail.
    EXPECT_EQ(Log(), Line(2, "<InstallFiles> Inicio Funci\xF3n") +
                         Line(3, "[There are not files to copy]") +
                         Line(2, "<UninstallFiles> Inicio Funci\xF3n") +
                         Line(3, "[No files to uninstall]"));
    // The record is usable, so the two refusals that follow come from the null result pointer and
    // the negative count.
    FileData r = FileRecord(src_, "a", dest_, "a");
    EXPECT_EQ(InstallFiles(1, &r, nullptr), 0);
    EXPECT_EQ(UninstallFiles(-1, &r, &result_), 0);
}

TEST_F(InstallFilesTest, CopiesSelectedFilesAndReportsEachStep) {
    ASSERT_TRUE(machine().WriteFile(src_ + "a.exe", "A"));
    ASSERT_TRUE(machine().WriteFile(src_ + "b.dll", "B"));
    // The source c.txt is never created. Since the record is deselected, its absence does not fail
    // the decision pass.
    FileData skipped = FileRecord(src_, "c.txt", dest_, "c.txt");
    skipped.InstallFile = 0;
    // The test does not create the bin directory; finding b.dll inside it later shows that the
    // copy made it.
    std::vector<FileData> records = {FileRecord(src_, "a.exe", dest_, "a.exe"),
                                     FileRecord(src_, "b.dll", dest_ + "bin\\", "b.dll"), skipped};
    EXPECT_EQ(Install(records, 0), 1);
    EXPECT_EQ(result_, 0);
    // The deselected record counts as a step too, so the progress reaches its end whatever was
    // selected.
    EXPECT_EQ(Steps(), 3);
    EXPECT_EQ(machine().ReadFile(dest_ + "a.exe").value_or(""), "A");
    EXPECT_EQ(machine().ReadFile(dest_ + "bin\\b.dll").value_or(""), "B");
    const std::string log = Log();
    const std::string copying =
        Line(3, "Trying to copy files") +
        Line(5, "<CopyOrReplaceFile> Src:\"" + src_ + "a.exe\" Dest:\"" + dest_ + "a.exe\"") +
        "[OK]" +
        Line(5, "<CopyOrReplaceFile> Src:\"" + src_ + "b.dll\" Dest:\"" + dest_ + "bin\\b.dll\"") +
        "[OK]" +
        Line(4, "File is not checked to install: Src:\"" + src_ + "c.txt\" Dest:\"" + dest_ +
                    "c.txt\"") +
        Line(3, "File copy finished [OK]") + Line(2, "<InstallFiles> Fin Funci\xF3n");
    // Guards the subtraction on the next line: with a shorter log it would wrap round and substr
    // would throw instead of reporting a failed check.
    ASSERT_GE(log.size(), copying.size());
    // Only the tail and the head are compared, which leaves the lines between them, written before
    // copying begins, free to differ.
    EXPECT_EQ(log.substr(log.size() - copying.size()), copying);
    EXPECT_EQ(log.substr(0, Line(2, "<InstallFiles> Inicio Funci\xF3n").size()),
              Line(2, "<InstallFiles> Inicio Funci\xF3n"));
}

TEST_F(InstallFilesTest, LockedDestinationIsReplacedAfterTheRestart) {
    ASSERT_TRUE(machine().WriteFile(src_ + "agent.exe", "new agent"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "agent.exe", "running agent"));
    std::vector<FileData> records = {FileRecord(src_, "agent.exe", dest_, "agent.exe")};
    {
        // The handle shares reading only, so the destination cannot be overwritten while it is
        // open. It closes with this block, before the restart below has to replace the file.
        auto running = machine().Hold(dest_ + "agent.exe", os::kFileShareRead);
        ASSERT_TRUE(running);
        // A file left for the restart still counts as success; the need to restart is told through
        // result_ alone.
        EXPECT_EQ(Install(records, 0), 1);
    }
    EXPECT_EQ(result_ & NeedReboot, NeedReboot);
    EXPECT_EQ(Steps(), 1);
    EXPECT_EQ(machine().ReadFile(dest_ + "agent.exe").value_or(""), "running agent");
    // Error 32 is the sharing violation caused by the open handle. The new content is first stored
    // in a Temp directory, and that copy is what gets scheduled.
    EXPECT_NE(Log().find("LastErrorCode:\"32\"[Creating Temp directory][OK][Temp file created]"
                         "[File marked to be copied or deleted on reboot][OK]" +
                         Line(3, "File copy finished [OK]")),
              std::string::npos);
    ASSERT_TRUE(machine().Restart());
    EXPECT_EQ(machine().ReadFile(dest_ + "agent.exe").value_or(""), "new agent");
    // The restart must clear away the temporary directory as well as move the file out of it.
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));
}

TEST_F(InstallFilesTest, SourceDeletionSkipsASourceThatIsItsDestination) {
    ASSERT_TRUE(machine().WriteFile(dest_ + "same.ini", "same"));
    ASSERT_TRUE(machine().WriteFile(src_ + "copied.txt", "c"));
    ASSERT_TRUE(machine().WriteFile(src_ + "notes.txt", "n"));
    FileData deselected = FileRecord(src_, "notes.txt", dest_, "notes.txt");
    // Deselecting stops the copy but not the deletion: under ZORSETUP_DELETE_ALL_SRCFILES the
    // source notes.txt still goes, and no destination appears.
    deselected.InstallFile = 0;
    // The same file written in another letter case is the same file too.
    ASSERT_TRUE(machine().WriteFile(dest_ + "other.ini", "other"));
    std::vector<FileData> records = {FileRecord(dest_, "same.ini", dest_, "same.ini"),
                                     FileRecord(src_, "copied.txt", dest_, "copied.txt"),
                                     deselected,
                                     FileRecord(dest_, "OTHER.INI", dest_, "other.ini")};
    EXPECT_EQ(Install(records, ZORSETUP_DELETE_ALL_SRCFILES), 1);
    EXPECT_EQ(Steps(), 4);
    // Had the step deleted this source, it would have removed the installed file itself, as source
    // and destination are one.
    EXPECT_EQ(machine().ReadFile(dest_ + "same.ini").value_or(""), "same");
    EXPECT_EQ(machine().ReadFile(dest_ + "other.ini").value_or(""), "other");
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    EXPECT_FALSE(machine().Exists(src_ + "copied.txt"));
    EXPECT_FALSE(machine().Exists(src_ + "notes.txt"));
    EXPECT_EQ(machine().ReadFile(dest_ + "copied.txt").value_or(""), "c");
    EXPECT_FALSE(machine().Exists(dest_ + "notes.txt"));
    const std::string log = Log();
    EXPECT_NE(log.find("Source file is the same than dest file. No need to copy.[OK]"),
              std::string::npos);
    // Searching for the directory alone covers both records whose source lies in the destination,
    // same.ini and OTHER.INI.
    EXPECT_EQ(log.find("Deleting Src File: Src:" + dest_), std::string::npos);
    EXPECT_NE(log.find(Line(4, "Deleting Src File: Src:" + src_ + "copied.txt") + "[OK]"),
              std::string::npos);
    EXPECT_NE(log.find(Line(4, "Deleting Src File: Src:" + src_ + "notes.txt") + "[OK]"),
              std::string::npos);
}

TEST_F(InstallFilesTest, AFileThatCanNeitherBeCopiedNorScheduled) {
    ASSERT_TRUE(machine().WriteFile(src_ + "a.dll", "a"));
    ASSERT_TRUE(machine().WriteFile(src_ + "b.dll", "b"));
    // Every copy to a b.dll fails, the temporary copy's too, and under the
    // name a copy takes before it replaces its destination.
    faults().Fail("CopyFileA", os::kErrorAccessDenied, "*b.*");
    const std::string failure =
        "Couldn\xB4t copy or replace file. LastErrorCode=\"5\" ErrorMessage:\"Access denied.\"";
    // The failing record comes first, so that a.dll arriving in place proves the loop went on
    // after the failure.
    std::vector<FileData> records = {FileRecord(src_, "b.dll", dest_, "b.dll"),
                                     FileRecord(src_, "a.dll", dest_, "a.dll")};
    // With ZORSETUP_IGNORE_IF_CANTCOPYFILE the step returns 1 even though b.dll was not copied;
    // the failure shows only in the log.
    EXPECT_EQ(Install(records, ZORSETUP_IGNORE_IF_CANTCOPYFILE | ZORSETUP_DELETE_ALL_SRCFILES), 1);
    // The failed record takes no progress step: of two records only a.dll is counted.
    EXPECT_EQ(Steps(), 1);
    EXPECT_TRUE(machine().Exists(src_ + "b.dll"));  // not deleted after its failure
    EXPECT_EQ(machine().ReadFile(dest_ + "a.dll").value_or(""), "a");
    std::string log = Log();
    EXPECT_NE(log.find(failure), std::string::npos) << log;
    EXPECT_NE(log.find("[Error Code=5. Couldn\xB4t copy temp file]" +
                       Line(3,
                            "[ERROR: CopyOrReplaceFile return FALSE, some file couldn\xB4t be "
                            "copied]")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(Line(3, "File copy finished [OK]")), std::string::npos);

    // Without the flag the loop ends there: a.dll is not visited.
    machine().Remove(dest_ + "a.dll");
    // The first run deleted this source. Left missing, it would fail the decision pass, and the
    // copy loop under test would never start.
    ASSERT_TRUE(machine().WriteFile(src_ + "a.dll", "a"));
    // The log grows across runs, so the size so far marks where the second run's text begins.
    const size_t before = log.size();
    EXPECT_EQ(Install(records, 0), 0);
    // Install set the progress back to 100, so 0 means that this run finished no record.
    EXPECT_EQ(Steps(), 0);
    EXPECT_FALSE(machine().Exists(dest_ + "a.dll"));
    log = Log().substr(before);
    EXPECT_NE(log.find(Line(3, "Some file couldn\xB4t be copied or deleted.") +
                       Line(2, "<InstallFiles> Fin Funci\xF3n")),
              std::string::npos);
    EXPECT_EQ(log.find("Src:\"" + src_ + "a.dll\""), std::string::npos);
}

TEST_F(InstallFilesTest, AFailedDecisionPassCopiesNothing) {
    ASSERT_TRUE(machine().WriteFile(src_ + "a.dll", "a"));
    // All records are examined before the first one is copied. The missing second source therefore
    // keeps the good first one from being installed, and no half-finished set is left behind.
    std::vector<FileData> records = {FileRecord(src_, "a.dll", dest_, "a.dll"),
                                     FileRecord(src_, "missing.dll", dest_, "missing.dll")};
    EXPECT_EQ(Install(records, 0), 0);
    EXPECT_FALSE(machine().Exists(dest_ + "a.dll"));
    const std::string log = Log();
    const std::string end =
        Line(3, "[ERROR: CheckForFilesToInstall return FALSE, some file couldn\xB4t be copied]");
    // The error is the last text in the log: this way out writes no "Fin" line, unlike a failure
    // within the copy loop.
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
}

TEST_F(InstallFilesTest, UninstallDeletesFilesAndEmptiedDirectories) {
    ASSERT_TRUE(machine().MakeDirs(dest_ + "bin"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "bin\\a.dll", "a"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "bin\\b.dll", "b"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "keep.txt", "k"));
    // The middle record names a file that was never there. It counts as removed and takes a step,
    // so repeating an uninstall does not fail on it.
    std::vector<FileData> records = {FileRecord("", "a.dll", dest_ + "bin\\", "a.dll"),
                                     FileRecord("", "gone.dll", dest_ + "bin\\", "gone.dll"),
                                     FileRecord("", "b.dll", dest_ + "bin\\", "b.dll")};
    EXPECT_EQ(Uninstall(records), 1);
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(Steps(), 3);
    // The directory goes only once it is empty. The log below shows no attempt after a.dll or
    // gone.dll, while b.dll remained, and one after b.dll.
    EXPECT_FALSE(machine().Exists(dest_ + "bin"));
    EXPECT_TRUE(machine().Exists(dest_ + "keep.txt"));
    // Keeps the trailing backslash, because the log prints the directory with it.
    const std::string bin = dest_ + "bin\\";
    EXPECT_EQ(Log(),
              Line(2, "<UninstallFiles> Inicio Funci\xF3n") +
                  Line(3, "[Deleting file: " + bin + "a.dll]") + "[OK]" +
                  Line(3, "[Deleting file: " + bin + "gone.dll]") + "[File doesn\xB4t exists][OK]" +
                  Line(3, "[Deleting file: " + bin + "b.dll]") + "[OK][Deleting directory: " + bin +
                  "][OK]" + Line(2, "<UninstallFiles> Fin Funci\xF3n"));
}

TEST_F(InstallFilesTest, UninstallSchedulesWhatCannotGoNow) {
    ASSERT_TRUE(machine().WriteFile(dest_ + "service.exe", "s"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "driver.sys", "d"));
    // "DeleteAfterReboot" in the source name is a marker and not a file: it sends the destination
    // straight to the restart list, even when it could be deleted now.
    std::vector<FileData> records = {FileRecord("", "service.exe", dest_, "service.exe"),
                                     FileRecord("", "DeleteAfterReboot", dest_, "driver.sys"),
                                     FileRecord("", "DeleteAfterReboot", dest_, "never.sys")};
    {
        auto running = machine().Hold(dest_ + "service.exe", os::kFileShareRead);
        ASSERT_TRUE(running);
        // Scheduling a deletion is a success, just as scheduling a replacement is during an
        // install.
        EXPECT_EQ(Uninstall(records), 1);
    }
    EXPECT_EQ(result_, NeedReboot);
    // DeleteAfterReboot leaves the file to the restart.
    EXPECT_TRUE(machine().Exists(dest_ + "driver.sys"));
    // The list holds pairs of source and target, and an empty target means delete. Two files make
    // four entries, in record order; never.sys adds none. The prefix is the NT form of a full
    // path.
    const std::vector<std::string> pending = {"\\??\\" + dest_ + "service.exe", "",
                                              "\\??\\" + dest_ + "driver.sys", ""};
    EXPECT_EQ(machine().PendingFileRenames(), pending);
    // A file that is not there has nothing to schedule and is no failure.
    EXPECT_NE(Log().find(Line(3, "[Deleting file: " + dest_ + "never.sys]") +
                         "<MarkFileForCopyOrDeleteOnReboot> The file no longer exists. "),
              std::string::npos);
    ASSERT_TRUE(machine().Restart());
    EXPECT_FALSE(machine().Exists(dest_ + "service.exe"));
    EXPECT_FALSE(machine().Exists(dest_ + "driver.sys"));
}

TEST_F(InstallFilesTest, WhatCanNeitherGoNowNorBeScheduledFailsTheStepAndTheLoopGoesOn) {
    const std::string locked = "Couldn\xB4t delay copy or delete file until reboot";
    // Uninstall: a.dll cannot be deleted nor scheduled; b.dll is still removed.
    ASSERT_TRUE(machine().WriteFile(dest_ + "a.dll", "a"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "b.dll", "b"));
    std::vector<FileData> records = {FileRecord("", "a.dll", dest_, "a.dll"),
                                     FileRecord("", "b.dll", dest_, "b.dll")};
    // The pattern matches the path of a.dll only, so the deletion of b.dll goes through.
    faults().Fail("DeleteFileA", os::kErrorAccessDenied, "*a.dll", 1);
    // MoveFileExA is the call that schedules work for the restart. With it refused as well, no way
    // is left to remove a.dll.
    faults().Fail("MoveFileExA", os::kErrorAccessDenied, "", 1);
    EXPECT_EQ(Uninstall(records), 0);
    // Both records take their step although the first failed, in contrast to a failed copy, which
    // is not counted.
    EXPECT_EQ(Steps(), 2);
    // No restart is asked for, since nothing was scheduled that a restart could finish.
    EXPECT_EQ(result_, 0);
    EXPECT_TRUE(machine().Exists(dest_ + "a.dll"));
    EXPECT_FALSE(machine().Exists(dest_ + "b.dll"));
    std::string log = Log();
    // The failure of a.dll and the success of b.dll stand side by side in one search text, which
    // also fixes their order.
    EXPECT_NE(log.find(Line(3, "[Deleting file: " + dest_ + "a.dll]") + "[Error Code=5. " + locked +
                       "]" + Line(3, "[Deleting file: " + dest_ + "b.dll]") + "[OK]"),
              std::string::npos)
        << log;

    // Install: a source in use is deleted at the restart; one that cannot be
    // scheduled either fails the step, and the next record is still copied.
    ASSERT_TRUE(machine().WriteFile(src_ + "a.dll", "a"));
    ASSERT_TRUE(machine().WriteFile(src_ + "b.dll", "b"));
    records = {FileRecord(src_, "a.dll", dest_, "a.dll"),
               FileRecord(src_, "b.dll", dest_, "b.dll")};
    {
        // Sharing for reading lets the copy read a.dll, but not sharing for deletion keeps the
        // source from being removed.
        auto running = machine().Hold(src_ + "a.dll", os::kFileShareRead);
        ASSERT_TRUE(running);
        EXPECT_EQ(Install(records, ZORSETUP_DELETE_ALL_SRCFILES), 1);
        EXPECT_EQ(result_, NeedReboot);
        // Only a.dll waits. The source of b.dll was not in use and has already been deleted.
        EXPECT_EQ(machine().PendingFileRenames(),
                  (std::vector<std::string>{"\\??\\" + src_ + "a.dll", ""}));
        // Both the pending list and result_ are emptied, so that what is found after the second
        // run can only come from that run.
        machine().ClearPendingFileRenames();
        result_ = 0;
        // The first run deleted this source; without it the second run would stop in the decision
        // pass.
        ASSERT_TRUE(machine().WriteFile(src_ + "b.dll", "b"));
        faults().Fail("MoveFileExA", os::kErrorAccessDenied, src_ + "a.dll", 1);
        const size_t before = Log().size();
        // Both files are copied, yet the step returns 0, because one source could be neither
        // deleted nor scheduled.
        EXPECT_EQ(Install(records, ZORSETUP_DELETE_ALL_SRCFILES), 0);
        log = Log().substr(before);
    }
    EXPECT_EQ(Steps(), 2);
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(machine().ReadFile(dest_ + "b.dll").value_or(""), "b");
    EXPECT_FALSE(machine().Exists(src_ + "b.dll"));
    EXPECT_NE(log.find(Line(4, "Deleting Src File: Src:" + src_ + "a.dll") + "[Error Code=5. " +
                       locked + "]"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(Line(3, "Some file couldn\xB4t be copied or deleted.")), std::string::npos);
}

// The system's short form of a path, or empty.
std::string ShortForm(const std::string& path) {
    char buffer[300] = "";
    os::DWORD error = 0;
    // The call returns 0 on failure, the length without the terminator on success, and the size it
    // needs when the buffer is too small. The test on the next line therefore rejects both 0 and
    // values from the buffer size up.
    const os::DWORD n = os::Files().GetShortPathNameA(path.c_str(), buffer, sizeof buffer, &error);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// A directory below base whose path, with its backslash, is `length`
// characters.
std::string DirectoryOfLength(Machine& machine, const std::string& base, size_t length) {
    // One character is set aside for the closing backslash: a base of 40 and a length of 248 take
    // 207 times "x". The base must be shorter than length, or the unsigned subtraction wraps
    // round.
    std::string dir = base + std::string(length - 1 - base.size(), 'x') + "\\";
    // Expectations rather than assertions, because a googletest assertion returns without a value
    // and cannot be used in a function that returns a string.
    EXPECT_EQ(dir.size(), length);
    EXPECT_TRUE(machine.MakeDirs(dir));
    return dir;
}

// With a 248-character directory and the name "settings.ini.install-backup"
// a path cut to 260 characters is "...\settings.ini": another file.
TEST_F(InstallFilesTest, PathsThatDoNotFitAreRefusedNeverCut) {
    const std::string dir = DirectoryOfLength(machine(), P("d"), 248);
    const std::string name = "settings.ini.install-backup";
    const std::string victim = dir + "settings.ini";
    // Pins the arithmetic the test depends on, 248 + 12 = 260: only then does a cut fall exactly
    // at the end of "settings.ini". The full path is 248 + 27 = 275 characters.
    ASSERT_EQ(victim.size(), 260u);
    ASSERT_TRUE(machine().WriteFile(victim, "the user's settings"));

    std::vector<FileData> uninstall = {FileRecord("", name, dir, name)};
    // A path that does not fit fails the step. It is neither shortened nor passed over as a
    // missing file, which would have counted as success.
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
    // Here only the destination is too long; the source exists and its path fits, so the refusal
    // is due to the destination.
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
    // The decision pass deselected the record in the caller's vector, so nothing is copied. The
    // source deletion applies to deselected records too, and that is the part which fails.
    EXPECT_EQ(sources[0].InstallFile, 0);
    EXPECT_EQ(machine().ReadFile(victim).value_or(""), "the user's settings");
    EXPECT_FALSE(machine().Exists(dest_ + "copy.ini"));
    log = Log().substr(before);
    // The refusal comes before the deletion is announced, so the log never claims to delete a
    // shortened name.
    EXPECT_EQ(log.find("Deleting Src File"), std::string::npos) << log;
    EXPECT_NE(log.find(Line(3, "Some file couldn\xB4t be copied or deleted.")), std::string::npos)
        << log;

    // The longest path that fits is handled as any other.
    const std::string fits = DirectoryOfLength(machine(), P("d"), 247) + "settings.ini";
    // The boundary from the other side: 247 + 12 = 259 characters, which with the terminator fill
    // a buffer of 260 exactly.
    ASSERT_EQ(fits.size(), 259u);
    ASSERT_TRUE(machine().WriteFile(fits, "x"));
    std::vector<FileData> last = {
        FileRecord("", "settings.ini", fits.substr(0, 247), "settings.ini")};
    EXPECT_EQ(Uninstall(last), 1);
    EXPECT_FALSE(machine().Exists(fits));
}

TEST_F(InstallFilesTest, OneFileNamedTwoWaysIsNotCopiedOntoItself) {
    // Too long for an 8.3 name and containing spaces, so its short form must differ from the name
    // itself.
    const std::string name = "Installed Settings File.ini";
    ASSERT_TRUE(machine().WriteFile(dest_ + name, "installed"));
    const std::string shortPath = ShortForm(dest_ + name);
    // Short names can be turned off for a volume. The test then stops here instead of comparing a
    // path with itself.
    ASSERT_FALSE(shortPath.empty());
    ASSERT_NE(shortPath, dest_ + name);
    // The last backslash splits the short path into the two parts of a record; the directory part
    // keeps it.
    const size_t slash = shortPath.rfind('\\');
    std::string forward = dest_;
    for (char& c : forward) {
        c = c == '\\' ? '/' : c;
    }
    // Four spellings of one file: short names, dot components through a "sub" that is not created,
    // forward slashes, and a short form on the destination side.
    std::vector<FileData> records = {
        FileRecord(shortPath.substr(0, slash + 1), shortPath.substr(slash + 1), dest_, name),
        FileRecord(dest_ + "sub\\..\\.\\", name, dest_, name),
        FileRecord(forward, name, dest_, name),
        FileRecord(dest_, name, ShortForm(dest_), name),
    };
    // The deletion flag raises the stakes: if one spelling passed for another file, the source
    // deleted after the copy would be the installed file itself.
    EXPECT_EQ(Install(records, ZORSETUP_DELETE_ALL_SRCFILES), 1);
    EXPECT_EQ(result_, 0) << "nothing waits for a restart";
    EXPECT_EQ(machine().ReadFile(dest_ + name).value_or(""), "installed");
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    const std::string log = Log();
    const std::string sameText = "Source file is the same than dest file. No need to copy.[OK]";
    size_t same = 0;
    // Each search resumes one character after the last hit, so every occurrence is counted once;
    // there must be one for each record.
    for (size_t at = log.find(sameText); at != std::string::npos; at = log.find(sameText, at + 1)) {
        ++same;
    }
    EXPECT_EQ(same, records.size()) << log;
    EXPECT_EQ(log.find("Deleting Src File"), std::string::npos) << log;
}

TEST_F(InstallFilesTest, AMissingDestinationIsTheSourceOnlyByItsFullForm) {
    const std::string sameText = "Source file is the same than dest file. No need to copy.[OK]";
    // An existing source beside a missing destination spelled with "..":
    // another file, copied.
    ASSERT_TRUE(machine().WriteFile(src_ + "n.dll", "new"));
    const std::string src = src_ + "n.dll";
    // Resolves to n.dll directly below dest_, which does not exist yet. Sharing the file name with
    // the source must not make the two count as one file.
    const std::string dst = dest_ + "sub\\..\\n.dll";
    EXPECT_EQ(CopyOrReplaceFile(src.c_str(), dst.c_str(), &result_), 1);
    EXPECT_EQ(machine().ReadFile(dest_ + "n.dll").value_or(""), "new");
    EXPECT_EQ(Log().find(sameText), std::string::npos) << Log();
    // Two spellings of one missing file: the same file, nothing copied
    // or scheduled.
    const std::string gone = dest_ + "gone.dll";
    const std::string dotted = dest_ + ".\\gone.dll";
    // Succeeds although there is no such file: the two full forms are equal, and that is settled
    // before a missing source could become an error.
    EXPECT_EQ(CopyOrReplaceFile(gone.c_str(), dotted.c_str(), &result_), 1);
    // The log still holds the first call's text, but the check above found no such message there,
    // so this one comes from the second call.
    EXPECT_NE(Log().find(sameText), std::string::npos) << Log();
    EXPECT_EQ(result_, 0);
    EXPECT_TRUE(machine().PendingFileRenames().empty());
}

// Windows refuses to copy over a read-only file (the attribute is cleared and
// the copy made again, on the simulated machine); Wine copies over it at
// once. Either way the destination holds the source and nothing waits.
TEST_F(InstallFilesTest, AReadOnlyDestinationIsReplaced) {
    ASSERT_TRUE(machine().WriteFile(src_ + "app.dll", "new"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "app.dll", "old"));
    ASSERT_TRUE(machine().SetReadOnly(dest_ + "app.dll", true));
    const std::string src = src_ + "app.dll";
    const std::string dst = dest_ + "app.dll";
    EXPECT_EQ(CopyOrReplaceFile(src.c_str(), dst.c_str(), &result_), 1);
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(machine().ReadFile(dst).value_or(""), "new");
    // No Temp directory means the replacement was made at once, without the detour through the
    // restart.
    EXPECT_FALSE(machine().Exists(dest_ + "Temp"));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    const std::string log = Log();
    // Searching backwards from position 0 can match only there, which makes this a test of how the
    // log begins. Along with the "[OK]" at the end it leaves the middle open, where the two
    // backends may differ.
    EXPECT_EQ(log.rfind(Line(5, "<CopyOrReplaceFile> Src:\"" + src + "\" Dest:\"" + dst + "\""), 0),
              0u)
        << log;
    EXPECT_EQ(log.substr(log.size() - 4), "[OK]") << log;
    // Clears the attribute in case the destination still has it, as Windows does not delete a
    // read-only file.
    machine().SetReadOnly(dst, false);
}

TEST_F(InstallFilesTest, AFileThatCannotBeExaminedIsNotScheduledAndFails) {
    const std::string file = dest_ + "locked.dll";
    ASSERT_TRUE(machine().WriteFile(file, "x"));
    // Access denied is not the same as not found: a file known to be missing needs no scheduling
    // and passes, while one whose state is unknown must fail.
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
    // Lifts both faults before the checks below look at the real state of the file.
    faults().Clear();
    EXPECT_TRUE(machine().Exists(file));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
}

}  // namespace
}  // namespace zor::test
