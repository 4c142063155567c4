// The product's whole life on the simulated machine: with the driver pair,
// which only the simulated network configuration engine installs, and on a
// system of the 9x family.
#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/sim/sim_machine.h"
#include "support/linked_exports.h"
#include "support/scenario.h"

namespace zor::test {
namespace {

TEST_F(ScenarioTest, NtProductWithTheDriverPair) {
    RunWholeScenario(LinkedExports(), true, "nt_pair.log");
}

TEST_F(ScenarioTest, NinetyEightProductKeepsItsServicesInTheRegistry) {
    sim()->os.platformId = os::kVerPlatformWin32Windows;
    sim()->os.major = 4;
    sim()->os.minor = 10;
    sim()->os.build = 1998;
    zor::Run().OsKind = kOs98;
    ASSERT_TRUE(machine().MakeDirs(WindowsDir()));
    RunWholeScenario(LinkedExports(), false, "9x.log");
}

}  // namespace
}  // namespace zor::test
