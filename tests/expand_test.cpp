/*
 * Tests how a script path such as %Name%dir\file is split into an expanded directory and a file
 * name. The fixture fills the shared run state with fixed destination and source paths. Tests add
 * their own variables to the shared table and then call the expander, or the resolver for a single
 * name. They cover the split, the lookup rules, null arguments and the exact length limits.
 */
#include <cstring>
#include <string>

#include "base/runstate.h"
#include "vars/expand.h"
#include "vars/variables.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

class ExpandTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        std::strcpy(zor::Run().DestPath, "C:\\Prog\\App\\");
        std::strcpy(zor::Run().SourcePath, "D:\\Setup\\");
        system_ = SystemDir() + "\\";
        windows_ = WindowsDir() + "\\";
    }
    std::string system_;
    std::string windows_;
};

TEST_F(ExpandTest, ExamplesAndEdgeCases) {
    SetupVariables()["Tools"] = "D:\\T";
    SetupVariables()["ToolsB"] = "D:\\T\\";
    SetupVariables()["X"] = "E:\\x";
    SetupVariables()["InstallPath"] = "Z:\\never";
    SetupVariables()["system"] = "F:\\lower";
    struct Row {
        std::string text;
        bool ok;
        std::string directory;
        std::string file;
    };
    const Row rows[] = {
        {"%InstallPath%bin\\agent.exe", true, "C:\\Prog\\App\\bin\\", "agent.exe"},
        {"%installpath%x.dll", true, "C:\\Prog\\App\\", "x.dll"},
        {"%SRCPATH%x.dll", true, "D:\\Setup\\", "x.dll"},
        {"%System%\\drivers\\net.sys", true, system_ + "drivers\\", "net.sys"},
        {"%System%\\\\net.sys", true, system_, "\\net.sys"},  // only one backslash is skipped
        {"%Drivers%net.sys", true, system_ + "Drivers\\", "net.sys"},
        {"%DRIVERS%net.sys", true, system_ + "Drivers\\", "net.sys"},
        {"%windows%", true, windows_, ""},
        {"%WINDOWS%win.ini", true, windows_, "win.ini"},
        {"agent.exe", true, "", "agent.exe"},
        {"sub\\agent.exe", true, "sub\\", "agent.exe"},
        {"a\\b\\c.txt", true, "a\\b\\", "c.txt"},
        {"%Tools%x.exe", true, "D:\\T\\", "x.exe"},
        {"%ToolsB%x.exe", true, "D:\\T\\\\", "x.exe"},
        {"%X%file.txt", true, "E:\\x\\", "file.txt"},
        {"%system%x.dll", true, "F:\\lower\\", "x.dll"},  // exact "System" only
        {"bin\\%InstallPath%x.dll", true, "bin\\", "%InstallPath%x.dll"},
        {"\\agent.exe", true, "", "\\agent.exe"},
        {"%InstallPath%", true, "C:\\Prog\\App\\", ""},
        {"%InstallPath%sub\\", true, "C:\\Prog\\App\\sub\\", ""},
        {"%%file.txt", false, "", ""},
        {"%InstallPath", false, "", ""},
        {"%Undefined%x", false, "", ""},
        {"%SYSTEM%x.dll", false, "", ""},
        {"", false, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // The question marks make an output that was never written differ from an expected empty
        // string.
        char directory[kExpandBufferSize] = "?";
        char file[kExpandBufferSize] = "?";
        const int32_t result = ExpandScriptPath(r.text.c_str(), directory, file);
        EXPECT_EQ(result != 0, r.ok);
        if (r.ok) {
            EXPECT_EQ(directory, r.directory);
            EXPECT_EQ(file, r.file);
        }
    }
}

TEST_F(ExpandTest, UninstallHasAnEmptySourcePath) {
    zor::Run().SourcePath[0] = '\0';
    char directory[kExpandBufferSize], file[kExpandBufferSize];
    // With SourcePath empty the reference adds nothing, not even a backslash, so sub\a.txt stays
    // relative.
    ASSERT_EQ(ExpandScriptPath("%SrcPath%sub\\a.txt", directory, file), 1);
    EXPECT_STREQ(directory, "sub\\");
    EXPECT_STREQ(file, "a.txt");
}

TEST_F(ExpandTest, NullArgumentsFail) {
    char directory[kExpandBufferSize], file[kExpandBufferSize], out[kExpandBufferSize];
    EXPECT_EQ(ExpandScriptPath(nullptr, directory, file), 0);
    EXPECT_EQ(ExpandScriptPath("a", nullptr, file), 0);
    EXPECT_EQ(ExpandScriptPath("a", directory, nullptr), 0);
    EXPECT_EQ(ResolveSetupVariable(nullptr, out), 0);
    EXPECT_EQ(ResolveSetupVariable("System", nullptr), 0);
    EXPECT_EQ(ResolveSetupVariable("", out), 0);
}

TEST_F(ExpandTest, OverlongResultsFailInsteadOfOverrunning) {
    // A long variable value joined with a long directory part.
    SetupVariables()["Long"] = "D:\\" + std::string(200, 'v');
    char directory[kExpandBufferSize], file[kExpandBufferSize];
    // 3 + 200 for the value, 1 for the added backslash, 50 for the directory part and 1 for its
    // own backslash make 255 characters, which fit. With 60 in place of 50 the sum is 265 and the
    // call fails.
    const std::string fits = "%Long%" + std::string(50, 'd') + "\\f.txt";
    ASSERT_EQ(ExpandScriptPath(fits.c_str(), directory, file), 1);
    EXPECT_EQ(std::strlen(directory), 3u + 200 + 1 + 50 + 1);
    const std::string tooLong = "%Long%" + std::string(60, 'd') + "\\f.txt";
    EXPECT_EQ(ExpandScriptPath(tooLong.c_str(), directory, file), 0);
    // A value of more than 260 characters, and a reference name that is too long.
    const std::string longText(261, 'a');
    EXPECT_EQ(ExpandScriptPath(longText.c_str(), directory, file), 0);
    const std::string longName = "%" + std::string(256, 'n') + "%x";
    // The name is defined, so the failure below comes from its length and not from a failed
    // lookup.
    SetupVariables()[std::string(256, 'n')] = "C:\\n";
    EXPECT_EQ(ExpandScriptPath(longName.c_str(), directory, file), 0);
    // A variable value of 259 characters and its backslash fill the
    // 261-character result exactly; one more character does not fit.
    SetupVariables()["Huge"] = std::string(259, 'h');
    char out[kExpandBufferSize];
    EXPECT_EQ(ResolveSetupVariable("Huge", out), 1);
    EXPECT_EQ(std::string(out), std::string(259, 'h') + "\\");
    ASSERT_EQ(ExpandScriptPath("%Huge%x.dll", directory, file), 1);
    EXPECT_EQ(std::string(directory), std::string(259, 'h') + "\\");
    EXPECT_STREQ(file, "x.dll");
    ASSERT_EQ(ExpandScriptPath("%Huge%", directory, file), 1);
    EXPECT_EQ(std::strlen(directory), 260u);
    EXPECT_STREQ(file, "");
    // 260 characters and the added backslash make 261, which leaves no room for the terminator.
    SetupVariables()["Huge"] = std::string(260, 'h');
    EXPECT_EQ(ResolveSetupVariable("Huge", out), 0);
    EXPECT_EQ(ExpandScriptPath("%Huge%x.dll", directory, file), 0);
}

}  // namespace
}  // namespace zor::test
