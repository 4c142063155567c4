// Platform detection on the machine the suite runs on.
#include "base/osdetect.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

class OsDetectHere : public TestEnv {};

TEST_F(OsDetectHere, DefaultMachineIsSevenX64) {
    // The simulator's default and Wine's default are both 6.1 on x64.
    uint32_t major = 0, minor = 0;
    uint8_t is64 = 0;
    EXPECT_EQ(DetectOsKind(&major, &minor, &is64), 12);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(minor, 1u);
    EXPECT_EQ(is64, 1);
}

}  // namespace
}  // namespace zor::test
