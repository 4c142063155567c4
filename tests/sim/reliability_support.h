// The product's operations on the simulated machine, prepared afresh for
// each run of a sweep, with another program's files, values and pending
// operations beside them; what a run may leave and how a second run ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fault_sweep.h"
#include "support/scenario.h"

namespace zor::test {

// kNtPairInstall: the install on NT with the plug-in of the driver pair.
enum class Operation { kNtInstall, kNtUpgrade, kNtUninstall, k9xInstall, kNtPairInstall };

const char* OperationName(Operation op);

class ReliabilityTest : public ScenarioTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The machine made ready for op: clean, another program's state in
    // place, the product installed first where op needs it, the payload of
    // the version op installs in the source.
    void Prepare(Operation op);
    // Runs op once with the flags of a first run, or of a repair run.
    RunResult RunOperation(Operation op, bool repair);

    // Files (below the product's root and the other program's folder) with
    // their bytes, the values of the keys the product and the other program
    // write, the services, the pending operations and WININIT.INI's
    // [rename] lines.
    struct State {
        std::map<std::string, std::string> files;
        std::map<std::string, std::string> values;
        std::vector<std::string> services;
        std::vector<std::string> pending;
        std::string wininit;
    };
    State Snapshot();

    // Everything a run may not lose: the other program's file, value and
    // pending operations unchanged; each file, value and service of the
    // product present before still there, or named by the log.
    void ExpectNothingLost(const State& before, const State& after, const std::string& runLog);
    // The log part of the last run: the banner names the result, and a
    // failed run has a line naming its failure.
    void ExpectLogTellsTheEnd(const std::string& runLog, const RunResult& r);
    // The result is success or the code the operation's steps document.
    void ExpectDocumentedEnd(Operation op, const RunResult& r);
    // No handle of the simulated machine left open by the run.
    void ExpectNoHandleOpen();
    // The state a finished op leaves.
    void ExpectFinished(Operation op);

    // The log's bytes from a position on.
    std::string LogFrom(size_t position);
    size_t LogSize();

    WatchedServices* watch_ = nullptr;
    std::unique_ptr<HeldFile> held_;
};

}  // namespace zor::test
