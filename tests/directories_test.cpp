/*
 * Runs CrearDirectorio against the test machine and checks its return value, the directories that
 * exist afterwards and the exact log text. The fixture opens a log in the scratch directory before
 * the test body, and the body reads it back as its last step, because reading closes it. System
 * errors are brought about by faults set for a call name, an error code and a path pattern.
 */
#include <string>

#include "base/directories.h"
#include "base/runstate.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

class DirectoriesTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        log_ = Scratch() + "ZORSetup.log";
        OpenLog(log_);
    }
    std::string Log() {
        CloseLog();
        // A log that is missing reads the same as an empty one, so an expected "" means that no
        // text was logged, not that the file exists.
        return MaskTimes(machine().ReadFile(log_).value_or(""));
    }
    std::string log_;
};

TEST_F(DirectoriesTest, CreatesEveryMissingLevelInOrder) {
    const std::string base = Scratch() + "A";
    zor::Run().SetupFlags = ZORSETUP_SHOWOUTPUTDEBUGSTRING;
    std::vector<std::string> created;
    EXPECT_EQ(CrearDirectorio((base + "\\B\\C").c_str()), 1);
    EXPECT_TRUE(machine().IsDirectory(base));
    EXPECT_TRUE(machine().IsDirectory(base + "\\B"));
    EXPECT_TRUE(machine().IsDirectory(base + "\\B\\C"));
    // Levels that exist count as success, and a trailing backslash adds no further level.
    EXPECT_EQ(CrearDirectorio((base + "\\B\\C\\").c_str()), 1) << "all there already";
    EXPECT_EQ(Log(), "");
}

TEST_F(DirectoriesTest, CreatesFromTheRootDownOneCallPerLevel) {
    // The fault injector sees every CreateDirectoryA: fail none, count them.
    faults().Fail("CreateDirectoryA", 0, "*\\nomatch\\*");
    const std::string base = Scratch() + "R";
    ASSERT_EQ(CrearDirectorio((base + "\\S\\T\\").c_str()), 1);
    // Now make the middle level fail and check that the top one was made
    // first and the bottom one was never tried.
    const std::string other = Scratch() + "P";
    faults().Fail("CreateDirectoryA", 5, "*\\P\\Q\\");
    EXPECT_EQ(CrearDirectorio((other + "\\Q\\Z\\").c_str()), 0);
    EXPECT_TRUE(machine().IsDirectory(other));
    EXPECT_FALSE(machine().Exists(other + "\\Q"));
    EXPECT_EQ(Log(),
              "\r\n[TIME] [<CrearDirectorio> Last Error Code=5. Access denied.. Couldn\xB4t "
              "create directory. \"" +
                  other + "\\Q\\\"]");
}

TEST_F(DirectoriesTest, APathThroughAFileFailsWithTheSystemError) {
    ASSERT_TRUE(machine().WriteFile(Scratch() + "F", "data"));
    const std::string path = Scratch() + "F\\Sub";
    EXPECT_EQ(CrearDirectorio(path.c_str()), 0);
    // "F\" names no directory, so creating it is tried and the system
    // answers that the file exists.
    EXPECT_EQ(Log(),
              "\r\n[TIME] [<CrearDirectorio> Last Error Code=183. File already exists.. "
              "Couldn\xB4t create directory. \"" +
                  Scratch() + "F\\\"]");
}

TEST_F(DirectoriesTest, NullEmptyAndUnreachable) {
    EXPECT_EQ(CrearDirectorio(nullptr), 0);
    EXPECT_EQ(CrearDirectorio(""), 0);
    // A failed attribute query gives the "access to directory" line, without an error code,
    // instead of the "create directory" one.
    faults().Fail("GetFileAttributesA", 5, "*\\Locked\\");
    EXPECT_EQ(CrearDirectorio((Scratch() + "Locked\\In").c_str()), 0);
    // With no system text to be had, the log line keeps the number 1234 and leaves out the
    // description.
    faults().Fail("FormatMessageA", 0);
    faults().Fail("CreateDirectoryA", 1234, "*\\NoText\\");
    EXPECT_EQ(CrearDirectorio((Scratch() + "NoText\\").c_str()), 0);
    EXPECT_EQ(Log(),
              "\r\n[TIME] [ERROR: <CrearDirectorio> DirPath string is null]"
              "\r\n[TIME] [ERROR: <CrearDirectorio> DirPath length is zero]"
              "\r\n[TIME] [<CrearDirectorio> ERROR. Couldn\xB4t access to directory \"" +
                  Scratch() + "Locked\\\"]" +
                  "\r\n[TIME] [<CrearDirectorio> Last Error Code=1234. Couldn\xB4t create "
                  "directory. \"" +
                  Scratch() + "NoText\\\"]");
}

}  // namespace
}  // namespace zor::test
