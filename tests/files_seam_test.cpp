// The file-system operations of the seam answer as the system does.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

// Calls the file-system interface behind os::Files() directly and compares its answers with those
// of Windows. Calls that return an error code give 0 for success, while the path-form calls return
// a length and report the error through a pointer. machine() prepares and inspects the files under
// Scratch(), faults() replaces chosen answers until it is cleared, and a last test checks the
// wildcard matcher alone.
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
    // A missing last part gives file not found; a missing folder above it, or a file used as a
    // folder, gives path not found. So Dir\Missing and Dir\Missing\x differ, and File.txt fails
    // once a backslash follows it.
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
        // 0xDEAD has the directory bit, 0x10, clear, so a call that answers 0 without writing the
        // attributes fails the directory rows.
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

// A folder's names, without "." and ".."; a missing folder is 3.
TEST_F(FilesSeamTest, ListFolderNamesGivesTheEntriesOfAFolder) {
    const std::string s = Scratch();
    ASSERT_TRUE(machine().MakeDirs(s + "Dir\\Sub"));
    ASSERT_TRUE(machine().MakeDirs(s + "Empty"));
    ASSERT_TRUE(machine().WriteFile(s + "Dir\\File.txt", "x"));
    ASSERT_TRUE(machine().WriteFile(s + "Dir\\b.~ZC", "x"));
    struct Row {
        std::string folder;
        os::DWORD error;
        std::vector<std::string> names;  // sorted
    };
    // The names are sorted by byte value, so capitals come before small letters and b.~ZC stands
    // last.
    const Row rows[] = {
        {s + "Dir", 0, {"File.txt", "Sub", "b.~ZC"}},
        {s + "dir\\", 0, {"File.txt", "Sub", "b.~ZC"}},
        {s + "Empty", 0, {}},
        {s + "Missing", os::kErrorPathNotFound, {}},
        {s + "Missing\\x", os::kErrorPathNotFound, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.folder);
        std::vector<std::string> names;
        EXPECT_EQ(os::Files().ListFolderNames(r.folder.c_str(), &names), r.error);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, r.names);
    }
}

TEST_F(FilesSeamTest, CreateDirectoryAnswers) {
    const std::string s = Scratch();
    ASSERT_TRUE(machine().WriteFile(s + "File", "x"));
    struct Row {
        std::string path;
        os::DWORD error;
    };
    // The rows must keep their order: New has to exist before new can be refused as its double.
    // Only the last part of a path is created, so Missing\Sub fails, and a file takes a name just
    // as a folder would.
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
        // The inner block ends the life of f, so the file is closed before the second open.
        auto f = os::Files().OpenTextForAppend(path.c_str(), &error);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->Write("a\nb", 3));
    }
    {
        auto f = os::Files().OpenTextForAppend(path.c_str(), &error);
        ASSERT_TRUE(f);
        // The count is that of the characters passed in, not of the bytes written: 3 here become
        // 5, after the 4 of the first write, which makes the 9 bytes compared below.
        EXPECT_TRUE(f->Write("\nc\n", 3));
    }
    EXPECT_EQ(machine().ReadFile(path).value_or(""), "a\r\nb\r\nc\r\n");
    EXPECT_FALSE(os::Files().OpenTextForAppend((Scratch() + "no\\such\\x.log").c_str(), &error));
    EXPECT_NE(error, 0u);
}

TEST_F(FilesSeamTest, InjectedFaultsByOperationPatternAndCount) {
    const std::string s = Scratch();
    // The pattern ignores case, and the count is used up by matching calls only: keep passes and
    // costs nothing, Deny1 and DENY2 fail, and deny3 is created as usual.
    faults().Fail("CreateDirectoryA", os::kErrorAccessDenied, "*\\deny*", 2);
    EXPECT_EQ(os::Files().CreateDirectoryA((s + "keep").c_str()), 0u);
    EXPECT_EQ(os::Files().CreateDirectoryA((s + "Deny1").c_str()), os::kErrorAccessDenied);
    EXPECT_EQ(os::Files().CreateDirectoryA((s + "DENY2").c_str()), os::kErrorAccessDenied);
    EXPECT_EQ(os::Files().CreateDirectoryA((s + "deny3").c_str()), 0u) << "two calls only";
    // Without a pattern and a count the fault meets every path until Clear.
    faults().Fail("GetFileAttributesA", os::kErrorNotReady);
    os::DWORD a = 0;
    EXPECT_EQ(os::Files().GetFileAttributesA((s + "keep").c_str(), &a), os::kErrorNotReady);
    EXPECT_EQ(os::Files().GetFileAttributesA("C:\\", &a), os::kErrorNotReady) << "always";
    faults().Clear();
    EXPECT_EQ(os::Files().GetFileAttributesA((s + "keep").c_str(), &a), 0u);
    // Two refused folders and two refused attribute queries make 4; calls let through are not
    // counted, and Clear keeps the sum.
    EXPECT_EQ(faults().hits(), 4);
}

// Runs one of the path calls that share this signature, given as a member pointer, and turns both
// failure and too small a buffer into an empty string. The error is set to 0 first, so a value
// from an earlier call cannot be taken for this one's.
std::string PathAnswer(os::DWORD (os::IFileSystem::*op)(const char*, char*, os::DWORD, os::DWORD*),
                       const std::string& path, os::DWORD* error) {
    char buffer[600];
    *error = 0;
    const os::DWORD n = (os::Files().*op)(path.c_str(), buffer, sizeof buffer, error);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

TEST_F(FilesSeamTest, FullAndLongFormsOfPaths) {
    const std::string s = Scratch();
    ASSERT_TRUE(machine().MakeDirs(s + "Long Directory Name"));
    const std::string file = s + "Long Directory Name\\settings.ini.install-backup";
    ASSERT_TRUE(machine().WriteFile(file, "x"));
    os::DWORD error = 0;
    const std::string shortForm = PathAnswer(&os::IFileSystem::GetShortPathNameA, file, &error);
    ASSERT_FALSE(shortForm.empty()) << error;
    ASSERT_NE(shortForm, file);

    struct Row {
        std::string path;
        std::string full;
    };
    // The full form is worked out from the text alone: b\c.txt does not exist, a closing backslash
    // stays, and a short name is not lengthened.
    const Row full[] = {
        {s + "a\\..\\b\\.\\c.txt", s + "b\\c.txt"},
        {s + "a/b", s + "a\\b"},
        {s + "dir\\", s + "dir\\"},
        {shortForm, shortForm},
    };
    for (const Row& r : full) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(PathAnswer(&os::IFileSystem::GetFullPathNameA, r.path, &error), r.full);
    }
    // Gives the current directory with a closing backslash, so a bare name can be appended to it
    // as it stands.
    const std::string cwd = PathAnswer(&os::IFileSystem::GetFullPathNameA, ".\\", &error);
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd.back(), '\\');
    EXPECT_EQ(PathAnswer(&os::IFileSystem::GetFullPathNameA, "x.ini", &error), cwd + "x.ini");

    // Too small a buffer: the size needed, with the terminator.
    char small[4];
    // On success the result leaves the terminator out, here it counts it; that is why PathAnswer
    // accepts only an n below the buffer size.
    EXPECT_EQ(os::Files().GetFullPathNameA(file.c_str(), small, sizeof small, &error),
              file.size() + 1);

    EXPECT_EQ(PathAnswer(&os::IFileSystem::GetLongPathNameA, shortForm, &error), file);
    EXPECT_EQ(PathAnswer(&os::IFileSystem::GetLongPathNameA, file, &error), file);
    // The long form is looked up on disk, so unlike the full form it fails for a missing file.
    EXPECT_EQ(PathAnswer(&os::IFileSystem::GetLongPathNameA, s + "missing.txt", &error), "");
    EXPECT_EQ(error, os::kErrorFileNotFound);
    faults().Fail("GetLongPathNameA", os::kErrorAccessDenied);
    EXPECT_EQ(PathAnswer(&os::IFileSystem::GetLongPathNameA, file, &error), "");
    EXPECT_EQ(error, os::kErrorAccessDenied);
}

TEST_F(FilesSeamTest, SetFileAttributesClearsAndSetsReadOnly) {
    const std::string file = Scratch() + "ro.txt";
    ASSERT_TRUE(machine().WriteFile(file, "x"));
    os::DWORD a = 0;
    EXPECT_EQ(os::Files().SetFileAttributesA(file.c_str(), os::kFileAttributeReadOnly), 0u);
    ASSERT_EQ(os::Files().GetFileAttributesA(file.c_str(), &a), 0u);
    EXPECT_NE(a & os::kFileAttributeReadOnly, 0u);
    // The new attributes replace the old ones, so writing the normal attribute takes read-only
    // away.
    EXPECT_EQ(os::Files().SetFileAttributesA(file.c_str(), os::kFileAttributeNormal), 0u);
    ASSERT_EQ(os::Files().GetFileAttributesA(file.c_str(), &a), 0u);
    EXPECT_EQ(a & os::kFileAttributeReadOnly, 0u);
    EXPECT_EQ(
        os::Files().SetFileAttributesA((Scratch() + "missing").c_str(), os::kFileAttributeNormal),
        os::kErrorFileNotFound);
}

TEST(WildcardMatch, Patterns) {
    EXPECT_TRUE(os::WildcardMatch("", ""));
    EXPECT_TRUE(os::WildcardMatch("*", "anything"));
    // The star also crosses backslashes, here standing for dir\x, and case is ignored.
    EXPECT_TRUE(os::WildcardMatch("c:\\*.DLL", "C:\\dir\\x.dll"));
    EXPECT_TRUE(os::WildcardMatch("a?c", "abc"));
    EXPECT_FALSE(os::WildcardMatch("a?c", "ac"));
    // The pattern has to cover the whole text, so a further ending after .dll is no match.
    EXPECT_FALSE(os::WildcardMatch("*.dll", "x.dll.bak"));
    EXPECT_TRUE(os::WildcardMatch("*a*b*", "xxaxxbxx"));
}

}  // namespace
}  // namespace zor::test
