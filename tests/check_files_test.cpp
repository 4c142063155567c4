// The decision pass: which records of a run are installed.
#include <map>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "files/copy_policy.h"
#include "support/file_records.h"
#include "support/pe_fixture.h"

namespace zor::test {
namespace {

// Runs the decision pass over records on the fixture's machine and judges it by three results: the
// return value, each record's InstallFile and the log. The helpers below build the expected log
// lines, so a test can compare the log exactly or search it for one step.
class CheckFilesTest : public LoggedFilesTest {
  protected:
    // Replaces all the run's flags, so nothing carries over from an earlier call in the same test.
    // The pass needs a non-null result pointer, but the value is dropped here: tests use the
    // return value and the records, which are changed in place.
    int32_t Check(std::vector<FileData>& records, uint32_t flags) {
        zor::Run().SetupFlags = flags;
        int32_t result = 0;
        return CheckForFilesToInstall(static_cast<int32_t>(records.size()), records.data(),
                                      &result);
    }
    // The accented letter is a single byte, as the log holds it. The escape ends at the "n", which
    // is not a hexadecimal digit.
    std::string Start() { return Line(3, "<CheckForFilesToInstall> Inicio Funci\xF3n"); }
    std::string End() { return Line(3, "<CheckForFilesToInstall> Fin Funci\xF3n"); }
    std::string Checking(const FileData& r) {
        return Line(4, std::string("Checking for install file: Source=\"") + r.SourceDir +
                           r.SourceName + "\" Dest=\"" + r.DestDir + r.DestName + "\"");
    }
    // The line that closes one record. When a record's error ends the pass it is not written,
    // which several tests rely on.
    std::string Finished(bool install) {
        return Line(4, std::string("Checking for install file finished: InstallFile=\"") +
                           (install ? "TRUE" : "FALSE") + "\"");
    }
};

// Turns both comparisons on and lets a file be replaced when its version or time cannot be read,
// as happens when the destination is not there yet.
const uint32_t kFirstInstall = ZORSETUP_CHECK_FILES_VERSION_AND_TIME |
                               ZORSETUP_REPLACE_IF_CANTGETFILEVERSION |
                               ZORSETUP_REPLACE_IF_CANTGETFILETIME;

TEST_F(CheckFilesTest, NoRecordsAndBadArguments) {
    int32_t result = 0;
    // A count of zero succeeds even with null pointers, so it is judged before them. The log then
    // has the start line and the notice but no end line.
    EXPECT_EQ(CheckForFilesToInstall(0, nullptr, nullptr), 1);
    EXPECT_EQ(Log(), Start() + Line(0, "[There are not files to copy]"));
    // A usable record, so that each of the three calls below has exactly one bad argument: null
    // records, null result, negative count.
    FileData r = FileRecord(P(""), "a", P(""), "a");
    EXPECT_EQ(CheckForFilesToInstall(1, nullptr, &result), 0);
    EXPECT_EQ(CheckForFilesToInstall(1, &r, nullptr), 0);
    EXPECT_EQ(CheckForFilesToInstall(-1, &r, &result), 0);
    // One match in the log is enough here; it does not tell which of the three calls wrote it.
    EXPECT_NE(Log().find(Line(4, "[ERROR: Incorrect parameters]")), std::string::npos);
}

TEST_F(CheckFilesTest, AFirstInstallCreatesTheDestinationAndSelectsTheFile) {
    ASSERT_TRUE(machine().WriteFile(P("src.txt"), "payload"));
    // Neither A nor A\B exists, so the pass has to make two levels of folders.
    std::vector<FileData> records = {FileRecord(P(""), "src.txt", P("A\\B\\"), "dst.txt")};
    // Version checking off: the destination directory is all that matters.
    EXPECT_EQ(Check(records, 0), 1);
    EXPECT_EQ(records[0].InstallFile, 1);
    EXPECT_TRUE(machine().IsDirectory(P("A\\B")));
    // Compares the whole log, which also proves that no version or time step was logged with those
    // checks off.
    EXPECT_EQ(Log(), Start() + Checking(records[0]) + Finished(true) + End());
    // Version checking on with the two CANTGET flags: still installed.
    machine().Remove(P("A"));
    EXPECT_EQ(Check(records, kFirstInstall), 1);
    EXPECT_EQ(records[0].InstallFile, 1);
    // The folder was removed in between, so this proves that the second pass made it again.
    EXPECT_TRUE(machine().IsDirectory(P("A\\B")));
}

TEST_F(CheckFilesTest, AnUncoveredErrorEndsThePassUnlessErrorsAreIgnored) {
    ASSERT_TRUE(machine().WriteFile(P("a.txt"), "a"));
    ASSERT_TRUE(machine().WriteFile(P("b.txt"), "b"));
    const uint32_t versions = ZORSETUP_CHECK_FILES_VERSION_AND_TIME;
    // Plain text files carry no version, so the version check fails on the first record, and no
    // flag here says what to do about it.
    std::vector<FileData> records = {FileRecord(P(""), "a.txt", P("out\\"), "a.txt"),
                                     FileRecord(P(""), "b.txt", P("out\\"), "b.txt")};
    // The failed pass leaves both records at InstallFile 1, including the one it never reached. A
    // caller must therefore test the return value before it acts on the records.
    EXPECT_EQ(Check(records, versions), 0);
    EXPECT_EQ(records[0].InstallFile, 1);
    EXPECT_EQ(records[1].InstallFile, 1);
    const std::string log = Log();
    EXPECT_NE(log.find(Line(6,
                            "Error: ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=FALSE, "
                            "ZORSETUP_IGNORE_IF_CANTGETFILEVERSION=FALSE.")),
              std::string::npos);
    // The second record has no line in the log and the end line is missing, so the pass stopped at
    // the first error.
    EXPECT_EQ(log.find(Checking(records[1])), std::string::npos);
    EXPECT_EQ(log.find(End()), std::string::npos);

    // With the error rule's flag both entries are deselected and the pass
    // completes; the time policy is not asked after the version's error.
    EXPECT_EQ(Check(records, versions | ZORSETUP_IGNORE_IF_ERRORCHECKING), 1);
    EXPECT_EQ(records[0].InstallFile, 0);
    EXPECT_EQ(records[1].InstallFile, 0);
    // The log grows over the whole test, so the part of the second pass is what follows the first
    // one's length.
    const std::string more = Log().substr(log.size());
    // The expected lines are joined into one text, so they must stand next to each other: error
    // ignored, first record finished, second record begun.
    EXPECT_NE(more.find(Line(5,
                             "ZORSETUP_IGNORE_IF_ERRORCHECKING flag activated, we ignore the "
                             "error.") +
                        Finished(false) + Checking(records[1])),
              std::string::npos)
        << more;
    EXPECT_EQ(more.find("Comparing files last write time."), std::string::npos);
    // Compares the tail by length, so nothing may follow the end line.
    EXPECT_EQ(more.substr(more.size() - End().size()), End());
}

TEST_F(CheckFilesTest, BothPoliciesMustKeepTheEntry) {
    // Same version, replaced by flag, but the destination was written later
    // and no time flag is set: the time policy's error ends the pass.
    const std::string v = MakeVersionedPe(2, 0, 0, 1);
    ASSERT_TRUE(machine().WriteFile(P("s.dll"), v));
    ASSERT_TRUE(machine().MakeDirs(P("d")));
    ASSERT_TRUE(machine().WriteFile(P("d\\s.dll"), v));
    // The times are set after the files are written and differ by one unit of 100 nanoseconds, the
    // smallest step a file time has, so the destination is just barely later.
    ASSERT_TRUE(machine().SetLastWriteTime(P("s.dll"), os::MakeFileTime(130000000000000000ull)));
    ASSERT_TRUE(machine().SetLastWriteTime(P("d\\s.dll"), os::MakeFileTime(130000000000000001ull)));
    std::vector<FileData> records = {FileRecord(P(""), "s.dll", P("d\\"), "s.dll")};
    // Settles the equal versions in favour of replacing, which leaves the time policy as the only
    // one that can object.
    const uint32_t flags = ZORSETUP_CHECK_FILES_VERSION_AND_TIME | ZORSETUP_REPLACE_IF_SAMEVERSION;
    EXPECT_EQ(Check(records, flags), 0);
    EXPECT_NE(Log().find(Line(6,
                              "Error: ZORSETUP_REPLACE_IF_DESTFILETIMENEWER=FALSE, "
                              "ZORSETUP_IGNORE_IF_DESTFILETIMENEWER=FALSE.")),
              std::string::npos);
    // A newer source version is still subject to the time flags.
    ASSERT_TRUE(machine().WriteFile(P("s.dll"), MakeVersionedPe(3, 0, 0, 0)));
    // The source was just written anew, so its time is set again to keep it one unit older than
    // the destination.
    ASSERT_TRUE(machine().SetLastWriteTime(P("s.dll"), os::MakeFileTime(130000000000000000ull)));
    EXPECT_EQ(Check(records, flags | ZORSETUP_IGNORE_IF_DESTFILETIMENEWER), 1);
    EXPECT_EQ(records[0].InstallFile, 0);
}

TEST_F(CheckFilesTest, IgnoredEntryStillGetsItsDirectory) {
    ASSERT_TRUE(machine().WriteFile(P("notes.txt"), "no version"));
    std::vector<FileData> records = {FileRecord(P(""), "notes.txt", P("A\\B\\"), "notes.txt")};
    const uint32_t flags =
        ZORSETUP_CHECK_FILES_VERSION_AND_TIME | ZORSETUP_IGNORE_IF_CANTGETFILEVERSION;
    // An ignored record is not an error: the pass returns 1, and only InstallFile tells that the
    // file is left out.
    EXPECT_EQ(Check(records, flags), 1);
    EXPECT_EQ(records[0].InstallFile, 0);
    // The folder is made although no file will go there, so making it does not depend on the
    // version verdict.
    EXPECT_TRUE(machine().IsDirectory(P("A\\B")));
}

TEST_F(CheckFilesTest, AccessChecksUnderTheirFlags) {
    ASSERT_TRUE(machine().WriteFile(P("here.txt"), "x"));
    // One bad record with the flag that forgives it, and the message logged with that flag set and
    // without it.
    struct Row {
        const char* what;
        FileData record;
        uint32_t flag;
        const char* activated;
        const char* notActivated;
    };
    // Each record breaks one check. The last one uses the file here.txt as a parent folder, so its
    // destination cannot be created. The version flag is left out of every row, so the comparisons
    // play no part.
    const Row rows[] = {
        {"empty source name", FileRecord(P(""), "", P("out\\"), "x"),
         ZORSETUP_IGNORE_IF_FILEDATAINCORRECT,
         "<CheckFileData>File Data incorrect. ZORSETUP_IGNORE_IF_FILEDATAINCORRECT flag is "
         "activated, the file will not be installed",
         "<CheckFileData>File Data incorrect. ZORSETUP_IGNORE_IF_FILEDATAINCORRECT flag is not "
         "activated. Error."},
        {"empty destination dir", FileRecord(P(""), "here.txt", "", "x"),
         ZORSETUP_IGNORE_IF_FILEDATAINCORRECT,
         "<CheckFileData>File Data incorrect. ZORSETUP_IGNORE_IF_FILEDATAINCORRECT flag is "
         "activated, the file will not be installed",
         "<CheckFileData>File Data incorrect. ZORSETUP_IGNORE_IF_FILEDATAINCORRECT flag is not "
         "activated. Error."},
        {"missing source", FileRecord(P(""), "gone.txt", P("out\\"), "x"),
         ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE,
         "<CheckFileReadAccess>Couldn\xB4t access to file. ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE "
         "flag is activated, the file will not be installed",
         "<CheckFileReadAccess>Couldn\xB4t access to file. ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE "
         "flag is not activated. Error"},
        {"destination cannot be created", FileRecord(P(""), "here.txt", P("here.txt\\d\\"), "x"),
         ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH,
         "<CheckDirWriteAccessAndCreate>Couldn\xB4t access or create path. "
         "ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH flag is activated, the file will not be installed",
         "<CheckDirWriteAccessAndCreate>Couldn\xB4t access or create path. "
         "ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH flag is not activated. Error"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Works on a copy, because the pass changes InstallFile and the row is used twice.
        std::vector<FileData> records = {r.record};
        std::string before = Log();
        EXPECT_EQ(Check(records, r.flag), 1);
        EXPECT_EQ(records[0].InstallFile, 0);
        std::string lines = Log().substr(before.size());
        // With the flag the message is followed at once by the record's closing line and the end
        // of the pass.
        EXPECT_NE(lines.find(Line(5, r.activated) + Finished(false) + End()), std::string::npos)
            << lines;
        // Starts from the row's record again, as the first pass left this copy deselected, and a
        // deselected record would not be checked.
        records = {r.record};
        before = Log();
        EXPECT_EQ(Check(records, 0), 0);
        lines = Log().substr(before.size());
        // Without the flag the message is the last line of the log: neither the record's closing
        // line nor the end line follows.
        EXPECT_EQ(lines.substr(lines.size() - Line(5, r.notActivated).size()),
                  Line(5, r.notActivated));
    }
}

TEST_F(CheckFilesTest, InfPairsAndRecordsArrivingDeselected) {
    ASSERT_TRUE(machine().WriteFile(P("mp.inf"), "[Version]\r\n"));
    const std::string missingProtocol = P("proto.inf");
    const std::string activated =
        "<CheckFileReadAccess>Couldn\xB4t access to file. ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE "
        "flag is activated, the file will not be installed";
    const std::string notActivated =
        "<CheckFileReadAccess>Couldn\xB4t access to file. ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE "
        "flag is not activated. Error";
    const std::string checking =
        Line(4, "Checking for inf installation: Protocol=\"" + missingProtocol + "\" Miniport=\"" +
                    P("gone.inf") + "\"");
    // Protocol INF missing under the flag: deselected, the (missing)
    // miniport INF is still examined and logged.
    std::vector<FileData> records = {InfRecord(missingProtocol, P("gone.inf"), P(""))};
    EXPECT_EQ(Check(records, ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE), 1);
    EXPECT_EQ(records[0].InstallFile, 0);
    // The same message stands twice, once for each missing INF, so the first failure does not end
    // the record's checks.
    EXPECT_EQ(Log(), Start() + checking + Line(5, activated) + Line(5, activated) +
                         Finished(false) + End());
    // Without the flag the pass ends and the miniport INF is not examined.
    records = {InfRecord(missingProtocol, P("gone.inf"), P(""))};
    std::string before = Log();
    EXPECT_EQ(Check(records, 0), 0);
    // Here the message stands once, since the first missing INF already ends the pass.
    EXPECT_EQ(Log().substr(before.size()), Start() + checking + Line(5, notActivated));
    // Both INFs present: selected. A record that arrives deselected only
    // logs its two lines.
    ASSERT_TRUE(machine().WriteFile(missingProtocol, "[Version]\r\n"));
    // Its source and its destination folder are both missing. With flags 0 the missing source
    // would end the pass if it were checked, so the result of 1 below proves that it is skipped.
    FileData skipped = FileRecord(P(""), "gone.txt", P("out\\"), "gone.txt");
    skipped.InstallFile = 0;
    records = {InfRecord(missingProtocol, P("mp.inf"), P("")), skipped};
    before = Log();
    EXPECT_EQ(Check(records, 0), 1);
    EXPECT_EQ(records[0].InstallFile, 1);
    EXPECT_EQ(Log().substr(before.size()),
              Start() +
                  Line(4, "Checking for inf installation: Protocol=\"" + missingProtocol +
                              "\" Miniport=\"" + P("mp.inf") + "\"") +
                  Finished(true) + Checking(skipped) + Finished(false) + End());
    // The deselected record's folder is not made either, unlike that of a record deselected during
    // the pass.
    EXPECT_FALSE(machine().Exists(P("out")));
}

}  // namespace
}  // namespace zor::test

namespace zor::test {
namespace {

// Within a record, a path the checks already asked about is not asked
// again; over the pass, a destination folder is asked once. The log is the
// same whichever way the answers come.
TEST_F(CheckFilesTest, EachPathIsAskedOncePerRecordAndEachFolderOncePerPass) {
    ASSERT_TRUE(machine().MakeDirs(P("dst")));
    std::vector<FileData> records;
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
        ASSERT_TRUE(machine().WriteFile(P(name), MakeVersionedPe(2, 0, 0, 0)));
        ASSERT_TRUE(machine().WriteFile(P("dst\\") + name, MakeVersionedPe(1, 0, 0, 0)));
        records.push_back(FileRecord(P(""), name, P("dst\\"), name));
    }
    // A record whose folder is made by the pass, asked before and after.
    ASSERT_TRUE(machine().WriteFile(P("d.dll"), MakeVersionedPe(2, 0, 0, 0)));
    records.push_back(FileRecord(P(""), "d.dll", P("new\\"), "d.dll"));
    // Uses a.dll as a source for the second time, under another destination name and in the folder
    // that the record before it causes to be made.
    records.push_back(FileRecord(P(""), "a.dll", P("new\\"), "e.dll"));
    std::vector<os::FaultInjector::Call> calls;
    // Recording starts after the files are set up, so only the calls of the pass are counted.
    faults().Record(&calls);
    // The files' times are not set here, so the two time flags accept a destination written later
    // or at the same moment.
    EXPECT_EQ(Check(records, kFirstInstall | ZORSETUP_REPLACE_IF_DESTFILETIMENEWER |
                                 ZORSETUP_REPLACE_IF_SAMETIME),
              1);
    // Stops the recording before the test's own later calls, and before the local list it writes
    // to goes away.
    faults().Record(nullptr);
    std::map<std::string, int> asked;
    for (const auto& c : calls) {
        if (c.op == "GetFileAttributesA") {
            // A path that was never asked about reads as 0 in the checks below and fails them.
            ++asked[c.argument];
        }
    }
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
        EXPECT_EQ(asked[P("dst\\") + name], 1) << name;
    }
    EXPECT_EQ(asked[P("b.dll")], 1);
    // Answers are kept for one record only, so a source named by two records is asked about once
    // in each.
    EXPECT_EQ(asked[P("a.dll")], 2);  // in two records
    EXPECT_EQ(asked[P("dst\\")], 1);
    // Missing (asked by the check and by the folder's making, which makes
    // it), then found once for the next record.
    EXPECT_EQ(asked[P("new\\")], 3);
    // A missing destination file is also asked about once, so the answer "not there" is remembered
    // like any other.
    EXPECT_EQ(asked[P("new\\d.dll")], 1);
    for (const FileData& r : records) {
        EXPECT_EQ(r.InstallFile, 1) << r.DestName;
    }
    // The log names every step as before: each record's two comparisons.
    const std::string log = Log();
    size_t versions = 0;
    // Each search starts one character after the last match, so no line is counted twice.
    for (size_t at = log.find("File version:"); at != std::string::npos;
         at = log.find("File version:", at + 1)) {
        ++versions;
    }
    // Three records log a version for source and destination, which makes 6, and the two for the
    // new folder only for their source, which makes 8 in all.
    EXPECT_EQ(versions, 3u * 2 + 2);  // the new folder's destinations have none
}

}  // namespace
}  // namespace zor::test
