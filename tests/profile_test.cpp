// The section reader on both backends, against one corpus of INI files.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

using namespace std::string_literals;

// Reads sections of small INI files through the platform's profile interface and compares the
// buffer's bytes, the returned length and the error code with tables. The fixture writes the
// corpus into the scratch directory before each test, and the table rows refer to those files by
// name. One test walks the rows with buffers of several sizes, another asks for a file and a
// directory that don't exist, and the last injects a read error that lasts for one call.
struct Corpus {
    const char* name;
    std::string bytes;
};

const Corpus kFiles[] = {
    {"main.ini",
     "pre=1\r\n"
     "[Lines]\r\n"
     "  key2  =  value2  \r\n"
     ";comment\r\n"
     "   ; indented comment\r\n"
     "\r\n"
     "  \t \r\n"
     "#hash\r\n"
     "noequals\r\n"
     "a=\r\n"
     "=noname\r\n"
     " a = b = c \r\n"
     "q=\"x y\" ; inline\r\n"
     "tab\t=\tv\t\r\n"
     "dup=1\r\n"
     "dup=2\r\n"
     "[Unclosed\r\n"
     "k=k\r\n"
     "[lines]\r\n"
     "second=ignored\r\n"
     "  [ Spaced ]\r\n"
     "s=1\r\n"
     "[Trail] junk\r\n"
     "t=1\r\n"
     "[a]b]\r\n"
     "y=2\r\n"
     "[Empty]\r\n"
     "[Cut]\r\n"
     "a=1\r\n"
     "bb=22\r\n"},
    {"lf.ini", "[LF]\nx=1\ny = 2\n[Next]\nz=3"},
    {"bom.ini", "\xEF\xBB\xBF[Bom]\r\nb=1\r\n"},
};

struct Row {
    const char* file;
    const char* section;
    os::DWORD size;
    os::DWORD result;
    std::string bytes;  // the buffer's first bytes: the lines and the closing NULs
};

// The result counts the NUL after each line but not the one that closes the list: in Cut, a=1 and
// bb=22 take 4 and 6 bytes, so the result is 10 and 12 is the smallest size that reports it. Names
// match without regard to case, the first of two equal sections is the one read, and a header's
// name runs to its last bracket, so [a]b] answers to a]b and not to a.
const Row kRows[] = {
    {"main.ini", "Lines", 200, 95,
     "key2=value2\0#hash\0noequals\0a=\0=noname\0a=b = c\0q=\"x y\" ; inline\0tab=v\0"
     "dup=1\0dup=2\0[Unclosed\0k=k\0\0"s},
    {"main.ini", "LINES", 200, 95,
     "key2=value2\0#hash\0noequals\0a=\0=noname\0a=b = c\0q=\"x y\" ; inline\0tab=v\0"
     "dup=1\0dup=2\0[Unclosed\0k=k\0\0"s},
    {"main.ini", "", 200, 6, "pre=1\0\0"s},
    {"main.ini", "Spaced", 200, 4, "s=1\0\0"s},
    {"main.ini", "trail", 200, 4, "t=1\0\0"s},
    {"main.ini", "a]b", 200, 4, "y=2\0\0"s},
    {"main.ini", "a", 200, 0, "\0\0"s},
    {"main.ini", "Empty", 200, 0, "\0\0"s},
    {"main.ini", "Missing", 200, 0, "\0\0"s},
    {"lf.ini", "lf", 200, 8, "x=1\0y=2\0\0"s},
    {"lf.ini", "Next", 200, 4, "z=3\0\0"s},
    {"bom.ini", "Bom", 200, 4, "b=1\0\0"s},
    // Too small a buffer keeps size - 2 bytes and two NULs; so does an
    // exact fit (11 bytes for the 10 of the section and its final NUL).
    {"main.ini", "Cut", 14, 10, "a=1\0bb=22\0\0"s},
    {"main.ini", "Cut", 12, 10, "a=1\0bb=22\0\0"s},
    {"main.ini", "Cut", 11, 9, "a=1\0bb=22\0\0"s},
    {"main.ini", "Cut", 10, 8, "a=1\0bb=2\0\0"s},
    {"main.ini", "Cut", 7, 5, "a=1\0b\0\0"s},
    {"main.ini", "Cut", 6, 4, "a=1\0\0\0"s},
    {"main.ini", "Cut", 5, 3, "a=1\0\0"s},
    {"main.ini", "Cut", 3, 1, "a\0\0"s},
    {"main.ini", "Cut", 2, 0, "\0\0"s},
};

class ProfileTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        for (const Corpus& f : kFiles) {
            ASSERT_TRUE(machine().WriteFile(Scratch() + f.name, f.bytes));
        }
    }
};

TEST_F(ProfileTest, SectionsReadAsWindowsReadsThem) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(std::string(r.file) + " [" + r.section + "] size " + std::to_string(r.size));
        // Eight bytes of X lie behind the size given to the reader, so a write just past the end
        // shows up in buffer[r.size].
        std::vector<char> buffer(r.size + 8, 'X');
        os::DWORD error = 99;
        const std::string path = Scratch() + r.file;
        const os::DWORD n = os::Profile().GetPrivateProfileSectionA(r.section, buffer.data(),
                                                                    r.size, path.c_str(), &error);
        EXPECT_EQ(n, r.result);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(std::string(buffer.data(), r.bytes.size()), r.bytes);
        EXPECT_EQ(buffer[r.size], 'X') << "wrote past the buffer";
    }
}

TEST_F(ProfileTest, MissingFileAndDirectoryAreErrors) {
    struct Case {
        std::string path;
        os::DWORD error;
    };
    // 2 is the system's code for a file not found, 3 for a path not found. The buffer must still
    // hold an empty list, two NULs, so a caller that ignores the error finds no lines.
    const Case cases[] = {{Scratch() + "none.ini", 2}, {Scratch() + "nodir\\x.ini", 3}};
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        os::DWORD error = 0;
        EXPECT_EQ(os::Profile().GetPrivateProfileSectionA("Lines", buffer, sizeof buffer,
                                                          c.path.c_str(), &error),
                  0u);
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(std::string(buffer, 2), "\0\0"s);
    }
}

TEST_F(ProfileTest, InjectedFaultReadsAsUnreadableFile) {
    // The pattern ends in the section name in brackets, and the final 1 limits the fault to one
    // call: the second read returns the 10 bytes of Cut.
    faults().Fail("GetPrivateProfileSectionA", 5, "*[Cut]", 1);
    const std::string path = Scratch() + "main.ini";
    char buffer[64];
    os::DWORD error = 0;
    EXPECT_EQ(
        os::Profile().GetPrivateProfileSectionA("Cut", buffer, sizeof buffer, path.c_str(), &error),
        0u);
    EXPECT_EQ(error, 5u);
    EXPECT_EQ(
        os::Profile().GetPrivateProfileSectionA("Cut", buffer, sizeof buffer, path.c_str(), &error),
        10u);
}

}  // namespace
}  // namespace zor::test
