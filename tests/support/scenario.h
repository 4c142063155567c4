// The end-to-end scenario: a small product installed, upgraded and
// uninstalled through the six exports, the machine's state checked after
// each operation and the whole log compared with its expected text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/service_run_fixture.h"
#include "zorset.h"

namespace zor::test {

// The six exports, linked or found in the loaded library.
struct ZorExports {
    decltype(&ZOR_Install) install = nullptr;
    decltype(&ZOR_Uninstall) uninstall = nullptr;
    decltype(&ZOR_Upgrade) upgrade = nullptr;
    decltype(&ZOR_RegisterProgressCallback) registerProgress = nullptr;
    decltype(&ZOR_DefineSetupVariable) defineVariable = nullptr;
    decltype(&ZOR_DeleteSetupVariable) deleteVariable = nullptr;
};

// The product's places, the same on every machine so that logs compare.
inline const std::string kScenarioRoot = "C:\\ZorScenario\\";
inline const std::string kScenarioSource = kScenarioRoot + "src\\";
inline const std::string kScenarioDest = kScenarioRoot + "Zorvik\\";
inline const std::string kScenarioScript = kScenarioSource + "setup.ini";
inline const std::string kScenarioKey = "SOFTWARE\\ZORSetTest\\Scenario";

// The script of a product version (1 or 2); withPair adds the plug-in with
// the intermediate driver pair.
std::string ScenarioScript(int version, bool withPair);

// The expected log text: one file of tests/scenario per scenario, each
// line as the log holds it with bytes above 0x7F written as \xHH. A line
// that begins with "sim| " or "win| " belongs to that backend alone.
std::vector<std::string> ExpectedLog(const std::string& name);
// A text in that form.
std::string EscapeLogText(const std::string& text);
// The log's lines in that form (times and the date masked).
std::vector<std::string> EscapedLogLines(const std::string& raw);

class ScenarioTest : public ServiceRunTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    struct RunResult {
        int32_t result = -100;
        int32_t word = -100;
    };
    // Writes the payload and the script of a version into the source.
    void WritePayload(int version, bool withPair);
    // Install, upgrade and uninstall with their checks; the log is then
    // compared with the expected one named golden.
    void RunWholeScenario(const ZorExports& exports, bool withPair, const std::string& golden);

    std::string Installed(const std::string& name);
    std::string ScenarioLog();
    // Progress calls as "total done text".
    std::vector<std::string> calls;

    // The product's places, keys and pending operations removed.
    void CleanMachine();

  private:
    void CheckInstalled(bool withPair);
    void CheckUpgraded(bool withPair);
    void CheckUninstalled(bool withPair);
    bool nt_ = true;
};

}  // namespace zor::test
