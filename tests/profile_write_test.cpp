// Writing a section of an INI file: rewritten whole, as the system does.
#include <string>

#include "platform/platform.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

class ProfileWriteTest : public TestEnv {};

TEST_F(ProfileWriteTest, ReplacesTheSectionInPlaceOrAppendsIt) {
    const std::string ini = Scratch() + "a.ini";
    ASSERT_TRUE(machine().WriteFile(ini,
                                    "top=1\r\n\r\n; comment\r\n[One]\r\n  k1  =  v1  \r\nnoeq "
                                    "line\r\n\r\n[rename]\r\nold=x\r\n[Two]\r\n#hash\r\nk2=v2"));
    os::Profile().FlushPrivateProfile(ini.c_str());
    const char lines[] = "NUL=C:\\a\0dropped\0NUL=C:\\b\0";
    EXPECT_EQ(os::Profile().WritePrivateProfileSectionA("RENAME", lines, ini.c_str()), 0u);
    EXPECT_EQ(os::Profile().WritePrivateProfileSectionA("new", "x=1\0", ini.c_str()), 0u);
    EXPECT_EQ(machine().ReadFile(ini).value_or(""),
              "top=1\r\n; comment\r\n[One]\r\nk1=v1\r\nnoeq line\r\n[rename]\r\nNUL=C:\\a\r\n"
              "NUL=C:\\b\r\n[Two]\r\n#hash\r\nk2=v2\r\n[new]\r\nx=1\r\n");
}

TEST_F(ProfileWriteTest, MissingFileIsCreatedMissingDirectoryFails) {
    const std::string ini = Scratch() + "w.ini";
    EXPECT_EQ(os::Profile().WritePrivateProfileSectionA("rename", "NUL=C:\\b\0", ini.c_str()), 0u);
    EXPECT_EQ(machine().ReadFile(ini).value_or(""), "[rename]\r\nNUL=C:\\b\r\n");
    EXPECT_EQ(os::Profile().WritePrivateProfileSectionA("rename", "\0", ini.c_str()), 0u);
    EXPECT_EQ(machine().ReadFile(ini).value_or(""), "[rename]\r\n");
    const std::string nowhere = Scratch() + "no\\w.ini";
    EXPECT_EQ(os::Profile().WritePrivateProfileSectionA("rename", "a=b\0", nowhere.c_str()), 3u);
}

}  // namespace
}  // namespace zor::test
