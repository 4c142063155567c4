// A sample of the fault sweep on either machine, under Wine over the real
// system through the same fault decorator: a small product's install with
// its k-th platform call failing with a real error of that operation, once,
// then from k on. Each run ends in success or in a documented code with its
// banner, leaves the log closed and another program's value alone, and the
// same install run again finishes the job.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "api/access.h"
#include "base/runstate.h"
#include "support/fault_sweep.h"
#include "support/registry_fixture.h"
#include "support/run_log.h"
#include "zorset.h"

namespace zor::test {
namespace {

constexpr uint32_t kKinds = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                            ZORSETUP_EXECUTE_REGISTRY_OPERATIONS |
                            ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS;

// Holds one small product for the sweep: two files, a manager section and one registry value, all
// below scratch paths and the test key. Prepare resets what an install changes, Install runs the
// public entry point, and Log reads what it left.
class FaultSweepBothTest : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        std::memcpy(key_, LibraryAccessKey, sizeof key_);
        src_ = Scratch() + "src\\";
        dest_ = Scratch() + "dest\\";
        ini_ = src_ + "setup.ini";
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().WriteFile(src_ + "agent.exe", "exe"));
        ASSERT_TRUE(machine().WriteFile(src_ + "agent.dll", "dll"));
        // agent.exe has a relative target and so lands in the destination itself, while agent.dll
        // goes through %InstallPath% into bin. The two file reads at the end of the sweep rely on
        // this.
        ASSERT_TRUE(machine().WriteFile(
            ini_,
            "[MANAGERS]\r\nAgent=1\r\n[MANAGER_Agent_COMMON]\r\nagent.exe=agent.exe\r\n"
            "agent.dll=%InstallPath%bin\\agent.dll\r\n[REGISTRY_ENTRIES_COMMON]\r\nKEY=" +
                FullPath("Product") + "\r\nVersion=@REG_SZ@1.0\r\n"));
    }
    // Runs before each faulty install so that call k meets the same state as in the recorded run.
    // The removals are not checked, because before the first install there is nothing to remove.
    void Prepare() {
        machine().Remove(dest_);
        machine().RemoveRegistryTree(os::kHkeyLocalMachine, TestKey() + "\\Product");
        ASSERT_TRUE(SetValue(TestKey() + "\\Other", "Keep", os::kRegSz, std::string("keep", 5)));
    }
    int32_t Install(uint32_t extra, int32_t* word) {
        return ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(), kKinds | extra, word, key_);
    }
    std::string Log() { return machine().ReadFile(dest_ + "ZORSetup.log").value_or(""); }

    uint8_t key_[16];
    std::string src_, dest_, ini_;
};

TEST_F(FaultSweepBothTest, ASampleOfTheInstallsCallsFailedInTurn) {
    Prepare();
    std::vector<os::FaultInjector::Call> calls;
    // The clean run is recorded first; its n calls supply the numbers k to fail and the names for
    // the trace.
    faults().Restart();
    faults().Record(&calls);
    int32_t word = 0;
    ASSERT_EQ(Install(0, &word), 1);
    faults().Record(nullptr);
    const long n = static_cast<long>(calls.size());
    // Codes left out would fail the test here: -20 for a wrong key, for example, or -6 to -4,
    // which belong to uninstalling.
    const std::set<int32_t> codes = {-21, -19, -17, -16, -14, -13, -11, -10, -9, -8, -7};
    for (const long k : SweepPoints(n, 16)) {
        for (const bool fromKOn : {false, true}) {
            // Calls are counted from 1, so k = 1 is calls[0].
            const os::FaultInjector::Call& call = calls[static_cast<size_t>(k - 1)];
            SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(n) + " (" + call.op +
                         " " + call.argument + ")" + (fromKOn ? " and on" : ""));
            Prepare();
            faults().Restart();
            faults().FailCall(k, fromKOn,
                              [k](std::string_view op) { return RealErrorOf(std::string(op), k); });
            // 12345 is no documented code, so a failing install that never set word is noticed.
            word = 12345;
            const int32_t result = Install(0, &word);
            // Faults are switched off before anything is inspected, or the repeat install below
            // would meet them as well.
            faults().Restart();
            if (result == 0) {
                EXPECT_EQ(codes.count(word), 1u) << word;
                // A fault may strike before the log has its opening banner, so the code is looked
                // for only when that banner is there.
                const std::string log = Log();
                if (log.find("START******") != std::string::npos) {
                    EXPECT_NE(log.find("Error Code=\"" + std::to_string(word) + "\""),
                              std::string::npos)
                        << log;
                }
            } else {
                EXPECT_EQ(result, 1);
                EXPECT_GE(word, 0);
            }
            EXPECT_FALSE(zor::Run().LogFile) << "the log is closed";
            EXPECT_EQ(GetValue(TestKey() + "\\Other", "Keep"),
                      (Value{os::kRegSz, std::string("keep", 5)}));
            word = 12345;
            // No Prepare comes before the repeat: it must cope with whatever half-finished state
            // the failed run left.
            EXPECT_EQ(
                Install(ZORSETUP_REPLACE_IF_SAMEVERSION | ZORSETUP_REPLACE_IF_SAMETIME, &word), 1)
                << word;
            EXPECT_EQ(machine().ReadFile(dest_ + "agent.exe").value_or(""), "exe");
            EXPECT_EQ(machine().ReadFile(dest_ + "bin\\agent.dll").value_or(""), "dll");
            EXPECT_EQ(GetValue(TestKey() + "\\Product", "Version"),
                      (Value{os::kRegSz, std::string("1.0", 4)}));
            // One broken fault point is enough; going on could bury its messages under those of
            // the remaining points.
            if (HasFailure()) {
                return;
            }
        }
    }
}

}  // namespace
}  // namespace zor::test
