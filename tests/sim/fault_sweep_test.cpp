// Every platform operation of the product's operations failed in turn: the
// k-th call fails once, then every call from the k-th on, each with an
// error that operation really returns. No run may crash, end with a code
// its steps do not document, end without a word in its log, lose a file,
// value or service, or leave a handle open; and the same operation run
// again finishes the job. The test command runs a sample of the k values;
// ZORSET_SWEEP_STRIDE=1 runs every one.
#include <string>
#include <vector>

#include "sim/reliability_support.h"

namespace zor::test {
namespace {

class FaultSweepTest : public ReliabilityTest {
  protected:
    void Sweep(Operation op, long samples) {
        Prepare(op);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<os::FaultInjector::Call> calls;
        faults().Restart();
        faults().Record(&calls);
        const RunResult clean = RunOperation(op, false);
        faults().Record(nullptr);
        ASSERT_EQ(clean.result, 1) << clean.word;
        const long n = static_cast<long>(calls.size());
        ASSERT_GT(n, 0);
        for (const long k : SweepPoints(n, samples)) {
            for (const bool fromKOn : {false, true}) {
                const os::FaultInjector::Call& call = calls[static_cast<size_t>(k - 1)];
                SCOPED_TRACE(std::string(OperationName(op)) + ": call " + std::to_string(k) +
                             " of " + std::to_string(n) + " (" + call.op + " " + call.argument +
                             ") fails with " + std::to_string(RealErrorOf(call.op, k)) +
                             (fromKOn ? ", and every call after it" : ", once"));
                Prepare(op);
                ASSERT_FALSE(HasFatalFailure());
                const State before = Snapshot();
                const size_t logAt = LogSize();
                faults().Restart();
                faults().FailCall(k, fromKOn, [k](std::string_view name) {
                    return RealErrorOf(std::string(name), k);
                });
                const RunResult r = RunOperation(op, false);
                faults().Restart();
                const std::string runLog = LogFrom(logAt);
                ExpectDocumentedEnd(op, r);
                ExpectLogTellsTheEnd(runLog, r);
                ExpectNoHandleOpen();
                ExpectNothingLost(before, Snapshot(), runLog);

                const size_t againAt = LogSize();
                const RunResult again = RunOperation(op, true);
                EXPECT_EQ(again.result, 1) << "the repair run ended with " << again.word;
                ExpectFinished(op);
                ExpectNoHandleOpen();
                if (HasFailure()) {
                    ADD_FAILURE() << "the run:\n"
                                  << runLog << "\nthe repair run:\n"
                                  << LogFrom(againAt);
                    return;  // the first k that fails tells its story
                }
            }
        }
    }
};

constexpr long kSweepSamples = 12;

TEST_F(FaultSweepTest, InstallOnNt) {
    Sweep(Operation::kNtInstall, kSweepSamples);
}

TEST_F(FaultSweepTest, UpgradeOnNt) {
    Sweep(Operation::kNtUpgrade, kSweepSamples);
}

TEST_F(FaultSweepTest, UninstallOnNt) {
    Sweep(Operation::kNtUninstall, kSweepSamples);
}

TEST_F(FaultSweepTest, InstallOn9x) {
    Sweep(Operation::k9xInstall, kSweepSamples);
}

TEST_F(FaultSweepTest, InstallOnNtWithTheDriverPair) {
    Sweep(Operation::kNtPairInstall, kSweepSamples);
}

// The 9x family's reboot list lives in WININIT.INI: a read of its section
// that fails is no empty section, so the lines of other programs are never
// written away; the file waits, and the step says so.
TEST_F(FaultSweepTest, AFailedReadOfWininitLosesNoOtherProgramsLine) {
    for (const os::DWORD error : {5u, 32u}) {
        SCOPED_TRACE(error);
        Prepare(Operation::k9xInstall);
        ASSERT_FALSE(HasFatalFailure());
        const State before = Snapshot();
        const size_t logAt = LogSize();
        faults().Fail("GetPrivateProfileSectionA", error, "*WININIT.INI[rename]");
        const RunResult r = RunOperation(Operation::k9xInstall, false);
        faults().Clear();
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.word, -7);
        const State after = Snapshot();
        EXPECT_EQ(after.wininit, before.wininit) << "WININIT.INI is not rewritten";
        ExpectNothingLost(before, after, LogFrom(logAt));
        EXPECT_EQ(RunOperation(Operation::k9xInstall, true).result, 1);
        ExpectFinished(Operation::k9xInstall);
        EXPECT_NE(Snapshot().wininit.find("NUL=C:\\ZorOther\\old.tmp"), std::string::npos);
    }
}

}  // namespace
}  // namespace zor::test
