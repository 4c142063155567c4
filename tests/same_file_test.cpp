// Whether two paths name one file, as the file steps ask it within a pass:
// each directory's long form is asked once, files of directories whose long
// forms differ are different files, and two names in one directory are
// compared by their own long forms.
#include <string>
#include <vector>

#include "files/full_path.h"
#include "platform/platform.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

const std::string kA = "a long file name.text";
const std::string kB = "another long name.text";

class SameFileTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        dir_ = Scratch() + "Long Directory Name\\";
        other_ = Scratch() + "Other Directory Name\\";
        ASSERT_TRUE(machine().MakeDirs(dir_));
        ASSERT_TRUE(machine().MakeDirs(other_));
        ASSERT_TRUE(machine().WriteFile(dir_ + kA, "one"));
        ASSERT_TRUE(machine().WriteFile(dir_ + kB, "two"));
        ASSERT_TRUE(machine().WriteFile(other_ + kA, "three"));
    }
    // The system's short form of a path, or empty.
    static std::string ShortForm(const std::string& path) {
        char buffer[300] = "";
        os::DWORD error = 0;
        const os::DWORD n =
            os::Files().GetShortPathNameA(path.c_str(), buffer, sizeof buffer, &error);
        return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
    }
    // A directory's short form, with its backslash.
    static std::string ShortDirectory(const std::string& dir) {
        const std::string s = ShortForm(dir.substr(0, dir.size() - 1));
        return s.empty() ? s : s + "\\";
    }
    static std::string NameOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

    std::string dir_, other_;
};

TEST_F(SameFileTest, SpellingsOfOneDirectoryAndOfOneFile) {
    const std::string shortDir = ShortDirectory(dir_);
    const std::string shortOther = ShortDirectory(other_);
    const std::string shortA = NameOf(ShortForm(dir_ + kA));
    ASSERT_FALSE(shortDir.empty());
    ASSERT_NE(shortDir, dir_);
    ASSERT_NE(shortOther, other_);
    ASSERT_FALSE(shortA.empty());
    ASSERT_NE(shortA, kA);
    std::string forward = dir_;
    for (char& c : forward) {
        c = c == '\\' ? '/' : c;
    }
    const std::string dotted = dir_ + "..\\Long Directory Name\\.\\";
    std::string upper = dir_;
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    struct Row {
        std::string a, b;
        bool same;
    };
    const std::vector<Row> rows = {
        // One directory under two spellings: one file, or two.
        {dir_ + kA, shortDir + kA, true},
        {dir_ + kA, forward + kA, true},
        {dir_ + kA, dotted + kA, true},
        {upper + kA, shortDir + kA, true},
        {dir_ + kA, shortDir + kB, false},
        {forward + kA, dotted + kB, false},
        // One file named by its short name in its own directory.
        {dir_ + kA, dir_ + shortA, true},
        {shortDir + shortA, dir_ + kA, true},
        {dir_ + kB, dir_ + shortA, false},
        // The same name in another directory.
        {dir_ + kA, other_ + kA, false},
        {shortOther + kA, shortDir + kA, false},
        {shortOther + shortA, dir_ + shortA, false},
        // A missing file: only its full form names it.
        {dir_ + kA, dir_ + "missing.text", false},
        {dir_ + "gone.text", dir_ + ".\\gone.text", true},
        {dir_ + "gone.text", other_ + "gone.text", false},
    };
    // One pass asks every pair, each directory's long form kept from the
    // first question; a lone question gives the same answers.
    DirectoryForms pass;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.a + " | " + r.b);
        EXPECT_EQ(SameFile(r.a.c_str(), r.b.c_str(), pass), r.same);
        EXPECT_EQ(SameFile(r.b.c_str(), r.a.c_str(), pass), r.same);
        EXPECT_EQ(SameFile(r.a.c_str(), r.b.c_str()), r.same);
    }
    EXPECT_FALSE(SameFile(nullptr, dir_.c_str(), pass));
    EXPECT_FALSE(SameFile(dir_.c_str(), nullptr));
}

TEST_F(SameFileTest, ADirectoryMadeDuringThePassIsAskedAgain) {
    const std::string made = Scratch() + "Made During The Pass\\";
    ASSERT_TRUE(machine().MakeDirs(made));
    const std::string shortMade = ShortDirectory(made);
    ASSERT_FALSE(shortMade.empty());
    ASSERT_NE(shortMade, made);
    ASSERT_TRUE(machine().Remove(made));
    ASSERT_FALSE(machine().Exists(made));

    DirectoryForms pass;
    // Nothing is there yet: two spellings of nothing are two paths.
    EXPECT_FALSE(SameFile((shortMade + kA).c_str(), (made + kA).c_str(), pass));
    // The directory and its file are made: the same pass now knows them.
    ASSERT_TRUE(machine().MakeDirs(made));
    ASSERT_TRUE(machine().WriteFile(made + kA, "made"));
    ASSERT_EQ(ShortDirectory(made), shortMade) << "the system gave it its short name again";
    EXPECT_TRUE(SameFile((shortMade + kA).c_str(), (made + kA).c_str(), pass));
    EXPECT_FALSE(SameFile((shortMade + kA).c_str(), (dir_ + kA).c_str(), pass));
}

}  // namespace
}  // namespace zor::test
