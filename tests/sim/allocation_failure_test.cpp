// Memory that runs out at any allocation of the product's operations: the
// k-th allocation fails once, then every one from the k-th on. The run ends
// in success or in the code of the failing step, with every handle closed
// and nothing lost, never in a crash; the same operation run again
// finishes the job. Sampled in the test command; ZORSET_SWEEP_STRIDE=1
// runs every allocation.
#include <string>

#include "sim/reliability_support.h"
#include "support/alloc_hook.h"

namespace zor::test {
namespace {

class AllocationFailureTest : public ReliabilityTest {
  protected:
    void Sweep(Operation op, long samples) {
        Prepare(op);
        ASSERT_FALSE(HasFatalFailure());
        long n = 0;
        {
            ArmAllocations(0, false);
            const RunResult clean = RunOperation(op, false);
            n = DisarmAllocations();
            ASSERT_EQ(clean.result, 1) << clean.word;
        }
        ASSERT_GT(n, 0);
        for (const long k : SweepPoints(n, samples)) {
            for (const bool fromKOn : {false, true}) {
                SCOPED_TRACE(std::string(OperationName(op)) + ": allocation " + std::to_string(k) +
                             " of " + std::to_string(n) + (fromKOn ? " and every later one" : ""));
                Prepare(op);
                ASSERT_FALSE(HasFatalFailure());
                const State before = Snapshot();
                const size_t logAt = LogSize();
                RunResult r;
                {
                    const ArmedAllocations armed(k, fromKOn);
                    r = RunOperation(op, false);
                }
                const std::string runLog = LogFrom(logAt);
                ExpectDocumentedEnd(op, r);
                ExpectNoHandleOpen();
                if (!fromKOn) {
                    // With memory gone for good, the log itself cannot be
                    // written: what the run did shows in the machine alone.
                    ExpectNothingLost(before, Snapshot(), runLog);
                }
                const size_t againAt = LogSize();
                const RunResult again = RunOperation(op, true);
                EXPECT_EQ(again.result, 1) << "the repair run ended with " << again.word;
                ExpectFinished(op);
                if (HasFailure()) {
                    ADD_FAILURE() << "the run:\n"
                                  << runLog << "\nthe repair run:\n"
                                  << LogFrom(againAt);
                    return;
                }
            }
        }
    }
};

constexpr long kSamples = 10;

TEST_F(AllocationFailureTest, InstallOnNt) {
    Sweep(Operation::kNtInstall, kSamples);
}

TEST_F(AllocationFailureTest, UpgradeOnNt) {
    Sweep(Operation::kNtUpgrade, kSamples);
}

TEST_F(AllocationFailureTest, UninstallOnNt) {
    Sweep(Operation::kNtUninstall, kSamples);
}

TEST_F(AllocationFailureTest, InstallOn9x) {
    Sweep(Operation::k9xInstall, kSamples);
}

}  // namespace
}  // namespace zor::test
