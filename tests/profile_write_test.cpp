// Writing a section of an INI file: rewritten whole, as the system does.
#include <string>

#include "platform/platform.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

// Writes sections into INI files through the profile interface and compares the whole file
// afterwards, since a write also tidies the sections it was not asked to change. The cases cover a
// section replaced in place, one appended at the end, a file that has to be created, and a file
// another handle holds open. The profile is flushed after the file is changed behind its back,
// before the next profile call.
class ProfileWriteTest : public TestEnv {};

TEST_F(ProfileWriteTest, ReplacesTheSectionInPlaceOrAppendsIt) {
    const std::string ini = Scratch() + "a.ini";
    ASSERT_TRUE(machine().WriteFile(ini,
                                    "top=1\r\n\r\n; comment\r\n[One]\r\n  k1  =  v1  \r\nnoeq "
                                    "line\r\n\r\n[rename]\r\nold=x\r\n[Two]\r\n#hash\r\nk2=v2"));
    os::Profile().FlushPrivateProfile(ini.c_str());
    // Each line ends with a NUL and the literal's own NUL closes the list. The entry without an
    // equals sign is not written, although the line "noeq line" already in the file survives.
    // RENAME finds [rename], whose header keeps its spelling.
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
    // An empty list removes the lines but leaves the header.
    EXPECT_EQ(os::Profile().WritePrivateProfileSectionA("rename", "\0", ini.c_str()), 0u);
    EXPECT_EQ(machine().ReadFile(ini).value_or(""), "[rename]\r\n");
    const std::string nowhere = Scratch() + "no\\w.ini";
    EXPECT_EQ(os::Profile().WritePrivateProfileSectionA("rename", "a=b\0", nowhere.c_str()), 3u);
}

TEST_F(ProfileWriteTest, AHeldFileIsReadAndWrittenAsItsSharingAllows) {
    const std::string ini = Scratch() + "h.ini";
    struct Row {
        os::DWORD share;
        os::DWORD readError, readLength, writeError;
    };
    // Reading needs the holder to share reading, and writing needs it to share both; otherwise the
    // call ends with 32, the sharing violation. The length 4 is a=b and its NUL.
    const Row rows[] = {
        {0, 32, 0, 32},
        {os::kFileShareRead, 0, 4, 32},
        {os::kFileShareRead | os::kFileShareWrite, 0, 4, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.share);
        ASSERT_TRUE(machine().WriteFile(ini, "[s]\r\na=b\r\n"));
        os::Profile().FlushPrivateProfile(ini.c_str());
        {
            // The handle lives in this inner block so that it is released before the file is read
            // back for comparison.
            auto held = machine().Hold(ini, r.share);
            ASSERT_TRUE(held);
            char buffer[100];
            os::DWORD error = 0;
            EXPECT_EQ(os::Profile().GetPrivateProfileSectionA("s", buffer, sizeof buffer,
                                                              ini.c_str(), &error),
                      r.readLength);
            EXPECT_EQ(error, r.readError);
            EXPECT_EQ(os::Profile().WritePrivateProfileSectionA("s", "c=d\0", ini.c_str()),
                      r.writeError);
        }
        os::Profile().FlushPrivateProfile(ini.c_str());
        EXPECT_EQ(machine().ReadFile(ini).value_or(""),
                  r.writeError == 0 ? "[s]\r\nc=d\r\n" : "[s]\r\na=b\r\n");
    }
}

}  // namespace
}  // namespace zor::test
