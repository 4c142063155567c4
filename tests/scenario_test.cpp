// The product's whole life through the six exports, on either machine.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/access.h"
#include "support/run_log.h"
#include "support/linked_exports.h"
#include "support/scenario.h"

namespace zor::test {
namespace {

// Without the driver pair, which the real system's network configuration
// engine cannot install here: the same log on both machines.
TEST_F(ScenarioTest, NtProductIsInstalledUpgradedAndUninstalled) {
    RunWholeScenario(LinkedExports(), false, "nt.log");
}

#ifdef _WIN32
// The real system's network configuration engine answers "not implemented":
// the driver pair fails, and the install stops after the file step.
TEST_F(ScenarioTest, DriverPairFailsOnTheRealSystem) {
    WritePayload(1, true);
    uint8_t key[16];
    std::memcpy(key, LibraryAccessKey, sizeof key);
    int32_t word = 0;
    EXPECT_EQ(ZOR_Install(kScenarioSource.c_str(), kScenarioDest.c_str(), kScenarioScript.c_str(),
                          7, &word, key),
              0);
    EXPECT_EQ(word, -7);
    EXPECT_EQ(Installed("console.exe"), "console.exe 1") << "the files after the pair are copied";
    EXPECT_FALSE(KeyExists(kScenarioKey + "\\Product")) << "the registry step does not run";
    EXPECT_FALSE(ServiceExists("ZORSetTestAgent")) << "nor does the service step";
    const std::vector<std::string> lines = EscapedLogLines(ScenarioLog());
    const std::vector<std::string> pair = {
        EscapeLogText(At(4, "[Installing IM through .inf files]")),
        EscapeLogText(At(5, "[Protocol .inf = " + kScenarioSource + "abc.inf]")),
        EscapeLogText(At(5, "[Miniport .inf = " + kScenarioSource + "abcmp.inf]")),
    };
    auto at = std::search(lines.begin(), lines.end(), pair.begin(), pair.end());
    ASSERT_NE(at, lines.end());
    const auto failure = std::find(at, lines.end(), At(3, "[ERROR: IM_InstallInf return FALSE.]"));
    EXPECT_NE(failure, lines.end());
    EXPECT_NE(
        std::find(failure, lines.end(), At(3, "Some file couldn\\xB4t be copied or deleted.")),
        lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        At(0,
                           "******ERROR: Error Code=\"-7\" Error description=\"Couldn\\xB4t "
                           "install files.\"******")),
              lines.end());
}
#endif

}  // namespace
}  // namespace zor::test
