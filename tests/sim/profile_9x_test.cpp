// A simulated machine of the 9x family returns comment lines, as that
// family's section reader did.
#include <string>

#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

using namespace std::string_literals;

class Profile9xTest : public TestEnv {};

TEST_F(Profile9xTest, CommentLinesAreKeptOnThe9xFamily) {
    const std::string path = Scratch() + "s.ini";
    ASSERT_TRUE(machine().WriteFile(path, "[S]\r\na=1\r\n  ; note \r\n\r\nb=2\r\n"));
    char buffer[64];
    // Without the comment line, each entry counts with its NUL, 4 + 4 = 8. The NUL that ends the
    // list is not counted, so 9 bytes are compared below.
    EXPECT_EQ(
        os::Profile().GetPrivateProfileSectionA("S", buffer, sizeof buffer, path.c_str(), nullptr),
        8u);
    EXPECT_EQ(std::string(buffer, 9), "a=1\0b=2\0\0"s);
    sim()->os.platformId = os::kVerPlatformWin32Windows;
    sim()->os.major = 4;
    sim()->os.minor = 10;
    // The comment now stays, stripped of the blanks around it, while the empty line is still
    // dropped: 4 + 7 + 4 = 15.
    EXPECT_EQ(
        os::Profile().GetPrivateProfileSectionA("S", buffer, sizeof buffer, path.c_str(), nullptr),
        15u);
    EXPECT_EQ(std::string(buffer, 16), "a=1\0; note\0b=2\0\0"s);
}

}  // namespace
}  // namespace zor::test
