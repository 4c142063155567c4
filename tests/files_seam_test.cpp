// The file-system operations of the seam answer as the system does.
#include <string>

#include "platform/platform.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

class FilesSeamTest : public TestEnv {};

TEST_F(FilesSeamTest, AttributesAndErrorsOfPaths) {
    const std::string s = Scratch();
    ASSERT_TRUE(machine().MakeDirs(s + "Dir\\Sub"));
    ASSERT_TRUE(machine().WriteFile(s + "Dir\\File.txt", "x"));
    struct Row {
        std::string path;
        os::DWORD error;
        os::DWORD attributes;  // directory bit only, when error is 0
    };
    const Row rows[] = {
        {s + "Dir", 0, os::kFileAttributeDirectory},
        {s + "DIR\\sub\\", 0, os::kFileAttributeDirectory},
        {s + "dir\\..\\Dir\\.\\Sub", 0, os::kFileAttributeDirectory},
        {s + "dir/sub", 0, os::kFileAttributeDirectory},
        {s + "Dir\\file.TXT", 0, 0},
        {s + "Dir\\File.txt\\", os::kErrorPathNotFound, 0},
        {s + "Dir\\File.txt\\x", os::kErrorPathNotFound, 0},
        {s + "Dir\\Missing", os::kErrorFileNotFound, 0},
        {s + "Dir\\Missing\\x", os::kErrorPathNotFound, 0},
        {s + "Dir\\a<b", os::kErrorInvalidName, 0},
        {"C:\\", 0, os::kFileAttributeDirectory},
        {"", os::kErrorPathNotFound, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        os::DWORD attributes = 0xDEAD;
        EXPECT_EQ(os::Files().GetFileAttributesA(r.path.c_str(), &attributes), r.error);
        if (r.error == 0) {
            EXPECT_EQ(attributes & os::kFileAttributeDirectory, r.attributes);
        }
    }
    ASSERT_TRUE(machine().SetReadOnly(s + "Dir\\File.txt", true));
    os::DWORD attributes = 0;
    ASSERT_EQ(os::Files().GetFileAttributesA((s + "Dir\\File.txt").c_str(), &attributes), 0u);
    EXPECT_NE(attributes & os::kFileAttributeReadOnly, 0u);
    ASSERT_TRUE(machine().SetReadOnly(s + "Dir\\File.txt", false));
}

TEST_F(FilesSeamTest, CreateDirectoryAnswers) {
    const std::string s = Scratch();
    ASSERT_TRUE(machine().WriteFile(s + "File", "x"));
    struct Row {
        std::string path;
        os::DWORD error;
    };
    const Row rows[] = {
        {s + "New", 0},
        {s + "new", os::kErrorAlreadyExists},
        {s + "Other\\", 0},
        {s + "New\\..\\Third", 0},
        {s + "Missing\\Sub", os::kErrorPathNotFound},
        {s + "File", os::kErrorAlreadyExists},
        {s + "File\\", os::kErrorAlreadyExists},
        {s + "File\\Sub", os::kErrorPathNotFound},
        {"C:\\", os::kErrorAlreadyExists},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(os::Files().CreateDirectoryA(r.path.c_str()), r.error);
    }
    EXPECT_TRUE(machine().IsDirectory(s + "NEW"));
    EXPECT_TRUE(machine().IsDirectory(s + "Other"));
    EXPECT_TRUE(machine().IsDirectory(s + "Third"));
}

TEST_F(FilesSeamTest, TextAppendWritesWindowsLineEnds) {
    const std::string path = Scratch() + "t.log";
    os::DWORD error = 0;
    {
        auto f = os::Files().OpenTextForAppend(path.c_str(), &error);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->Write("a\nb", 3));
    }
    {
        auto f = os::Files().OpenTextForAppend(path.c_str(), &error);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->Write("\nc\n", 3));
    }
    EXPECT_EQ(machine().ReadFile(path).value_or(""), "a\r\nb\r\nc\r\n");
    EXPECT_FALSE(os::Files().OpenTextForAppend((Scratch() + "no\\such\\x.log").c_str(), &error));
    EXPECT_NE(error, 0u);
}

TEST_F(FilesSeamTest, InjectedFaultsByOperationPatternAndCount) {
    const std::string s = Scratch();
    faults().Fail("CreateDirectoryA", os::kErrorAccessDenied, "*\\deny*", 2);
    EXPECT_EQ(os::Files().CreateDirectoryA((s + "keep").c_str()), 0u);
    EXPECT_EQ(os::Files().CreateDirectoryA((s + "Deny1").c_str()), os::kErrorAccessDenied);
    EXPECT_EQ(os::Files().CreateDirectoryA((s + "DENY2").c_str()), os::kErrorAccessDenied);
    EXPECT_EQ(os::Files().CreateDirectoryA((s + "deny3").c_str()), 0u) << "two calls only";
    faults().Fail("GetFileAttributesA", os::kErrorNotReady);
    os::DWORD a = 0;
    EXPECT_EQ(os::Files().GetFileAttributesA((s + "keep").c_str(), &a), os::kErrorNotReady);
    EXPECT_EQ(os::Files().GetFileAttributesA("C:\\", &a), os::kErrorNotReady) << "always";
    faults().Clear();
    EXPECT_EQ(os::Files().GetFileAttributesA((s + "keep").c_str(), &a), 0u);
    EXPECT_EQ(faults().hits(), 4);
}

TEST(WildcardMatch, Patterns) {
    EXPECT_TRUE(os::WildcardMatch("", ""));
    EXPECT_TRUE(os::WildcardMatch("*", "anything"));
    EXPECT_TRUE(os::WildcardMatch("c:\\*.DLL", "C:\\dir\\x.dll"));
    EXPECT_TRUE(os::WildcardMatch("a?c", "abc"));
    EXPECT_FALSE(os::WildcardMatch("a?c", "ac"));
    EXPECT_FALSE(os::WildcardMatch("*.dll", "x.dll.bak"));
    EXPECT_TRUE(os::WildcardMatch("*a*b*", "xxaxxbxx"));
}

}  // namespace
}  // namespace zor::test
