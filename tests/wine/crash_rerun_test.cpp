// A sample of the crash and re-run sweep on the real system: the upgrade,
// with a file of the product held by a running program, runs in a child
// process that is killed at its k-th platform call; the system is then
// restarted (Wine's start-up program carries out the pending operations),
// the upgrade run again with the flags of a repair run, and the system
// restarted once more. Every file of the product must then equal its
// source, nothing may be left under a temporary name and no operation may
// wait for another start. The simulated machine's sweep (every call, and
// every cut of every copy) is tests/sim/crash_rerun_test.cpp.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/access.h"
#include "base/runstate.h"
#include "platform/decorators/fault_platform.h"
#include "support/fault_sweep.h"
#include "support/scenario.h"
#include "vars/variables.h"
#include "zorset.h"

namespace zor::test {
namespace {

constexpr uint32_t kKinds = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                            ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
                            ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;
// The repair run a setup program starts over an unfinished machine.
constexpr uint32_t kRepair = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV |
                             ZORSETUP_REPLACE_IF_SAMEVERSION | ZORSETUP_REPLACE_IF_SAMETIME;
// The child's exit code when it was killed at its call.
constexpr DWORD kKilled = 42;
constexpr char kStopAt[] = "ZORSET_CRASH_AT";
constexpr char kChildTest[] = "WineCrashRerunChild.DISABLED_UpgradeKilledAtACall";

// A freshly loaded library's state, as a new process has it.
void FreshProcess() {
    ResetRunState();
    SetupVariables().clear();
    DefineSetupVariable("Product", "Zorvik", 0);
}

int32_t Upgrade(bool repair, int32_t* word) {
    FreshProcess();
    uint8_t key[16];
    std::memcpy(key, LibraryAccessKey, sizeof key);
    return ZOR_Upgrade(kScenarioSource.c_str(), kScenarioDest.c_str(), kScenarioScript.c_str(),
                       kKinds | (repair ? kRepair : 0), word, key);
}

// The files the upgrade leaves, by their names below the product's folder,
// each with the source file it must equal.
const std::map<std::string, std::string> kInstalled = {
    {"agent.exe", "agent.exe"},     {"ZORSetup.dll", "ZORSetup.dll"},
    {"agentnt.dll", "agentnt.dll"}, {"reports.dll", "reports.dll"},
    {"console.exe", "console.exe"}, {"Reports\\reports.cfg", "reports.cfg"}};

// The program that holds one of the product's files: a console started by
// a user, which the upgrade cannot stop (its file is replaced at the next
// start of the system).
constexpr char kHeld[] = "console.exe";

class WineCrashRerunTest : public ScenarioTest {
  protected:
    // The first version installed and the system restarted; the second
    // version in the source, and what it removes in place.
    void Prepare() {
        CleanMachine();
        for (const char* service : {"ZORSetTestAgent", "ZORSetTestConsole", "ZORSetTestReports"}) {
            Remove(service);
        }
        WritePayload(1, false);
        FreshProcess();
        uint8_t key[16];
        std::memcpy(key, LibraryAccessKey, sizeof key);
        int32_t word = 0;
        ASSERT_EQ(ZOR_Install(kScenarioSource.c_str(), kScenarioDest.c_str(),
                              kScenarioScript.c_str(), kKinds, &word, key),
                  1)
            << word;
        ASSERT_TRUE(machine().PendingFileRenames().empty());
        WritePayload(2, false);
        ASSERT_TRUE(machine().WriteFile(kScenarioDest + "old.dll", "old"));
        ASSERT_TRUE(SetValue(kScenarioKey + "\\Legacy", "Mode", 1, std::string("old", 4)));
    }

    void HoldProgram() {
        held_ = machine().Hold(kScenarioDest + kHeld, FILE_SHARE_READ);
        ASSERT_TRUE(held_);
    }
    // A restart ends every program: the hold goes, and comes back after.
    void RestartWithProgram() {
        held_.reset();
        ASSERT_TRUE(machine().Restart());
        HoldProgram();
    }

    // Every file below the folder, by its name relative to it.
    void Walk(const std::string& folder, const std::string& prefix, std::set<std::string>* out) {
        for (const std::string& name : machine().List(folder)) {
            if (machine().IsDirectory(folder + name)) {
                out->insert(prefix + name + "\\");
                Walk(folder + name + "\\", prefix + name + "\\", out);
            } else {
                out->insert(prefix + name);
            }
        }
    }

    // How the machine differs from what the finished upgrade leaves: a
    // file unlike its source, a file or folder that should not be there
    // (a temporary name, the old version's) or is missing, an operation
    // waiting for the next start, a value or service of the old version.
    std::vector<std::string> Differences() {
        std::vector<std::string> out;
        std::set<std::string> left;
        Walk(kScenarioDest, "", &left);
        std::set<std::string> expected = {"Reports\\", "ZORSetup.log"};
        for (const auto& [installed, source] : kInstalled) {
            expected.insert(installed);
            if (machine().ReadFile(kScenarioDest + installed) !=
                machine().ReadFile(kScenarioSource + source)) {
                out.push_back(installed + " unlike its source");
            }
        }
        for (const std::string& name : left) {
            if (expected.count(name) == 0) {
                out.push_back(name + " left");
            }
        }
        for (const std::string& name : expected) {
            if (left.count(name) == 0) {
                out.push_back(name + " missing");
            }
        }
        for (const std::string& pending : machine().PendingFileRenames()) {
            out.push_back("pending " + pending);
        }
        if (!(GetValue(kScenarioKey + "\\Product", "Version") ==
              (Value{os::kRegSz, std::string("2.0", 4)}))) {
            out.push_back("Version not 2.0");
        }
        if (KeyExists(kScenarioKey + "\\Legacy")) {
            out.push_back("Legacy left");
        }
        const auto display = GetValue(ServiceKey("ZORSetTestAgent"), "DisplayName");
        if (!display || display->data.substr(0, display->data.find('\0')) != "Zorvik Agent 2") {
            out.push_back("the agent's service not of version 2");
        }
        return out;
    }

    // Runs the upgrade in a child process (this program, its one disabled
    // test) killed at call k. True when it was killed there; false when
    // its run ended before.
    bool KilledChild(long k) {
        char program[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, program, MAX_PATH);
        EXPECT_GT(n, 0u);
        std::string command = "\"" + std::string(program, n) +
                              "\" --gtest_also_run_disabled_tests --gtest_filter=" + kChildTest;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nul;
        si.hStdOutput = nul;
        si.hStdError = nul;
        PROCESS_INFORMATION pi{};
        SetEnvironmentVariableA(kStopAt, std::to_string(k).c_str());
        const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &si, &pi);
        SetEnvironmentVariableA(kStopAt, nullptr);
        CloseHandle(nul);
        EXPECT_TRUE(started) << GetLastError();
        if (!started) {
            return false;
        }
        DWORD code = 0;
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the child did not end";
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 10000);
        }
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        EXPECT_TRUE(code == kKilled || code == 0) << "the child ended with " << code;
        return code == kKilled;
    }

    std::unique_ptr<HeldFile> held_;
};

// The kill points: a sample spread over the run, and each move and
// deletion of the held file's copies (in place, and in the folder where
// they wait for the next start) and of that folder: the points between a
// copy and its scheduled replacement.
std::vector<long> KillPoints(const std::vector<os::FaultInjector::Call>& calls) {
    std::vector<long> points = SweepPoints(static_cast<long>(calls.size()), 4);
    const std::string stem = std::string(kHeld).substr(0, std::strlen(kHeld) - 3);
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& a = calls[i].argument;
        const bool held = a.find("\\" + stem) != std::string::npos;
        const bool waiting = a.size() >= 5 && a.compare(a.size() - 5, 5, "Temp\\") == 0;
        if ((calls[i].op == "MoveFileExA" || calls[i].op == "DeleteFileA") && (held || waiting)) {
            points.push_back(static_cast<long>(i) + 1);
        }
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

TEST_F(WineCrashRerunTest, AnUpgradeKilledAtACallWhileTheProductRunsIsFinishedByARepairRun) {
    // The uninterrupted run, for its calls.
    Prepare();
    ASSERT_FALSE(HasFatalFailure());
    HoldProgram();
    std::vector<os::FaultInjector::Call> calls;
    faults().Restart();
    faults().Record(&calls);
    int32_t word = 0;
    ASSERT_EQ(Upgrade(false, &word), 1) << word;
    faults().Record(nullptr);
    faults().Restart();
    EXPECT_NE(machine().PendingFileRenames(), std::vector<std::string>{})
        << "the held file is replaced at the next start";
    RestartWithProgram();
    ASSERT_EQ(Differences(), std::vector<std::string>{});
    const std::vector<long> points = KillPoints(calls);
    ASSERT_GE(points.size(), 8u) << "the held file's copies are among the calls";

    int killed = 0;
    int unfinished = 0;  // kills that left the machine unlike the finished upgrade
    for (const long k : points) {
        const os::FaultInjector::Call& call = calls[static_cast<size_t>(k - 1)];
        SCOPED_TRACE("killed at call " + std::to_string(k) + " of " + std::to_string(calls.size()) +
                     " (" + call.op + " " + call.argument + ")");
        held_.reset();
        Prepare();
        ASSERT_FALSE(HasFatalFailure());
        HoldProgram();
        if (!KilledChild(k)) {
            continue;
        }
        ++killed;
        RestartWithProgram();
        unfinished += Differences().empty() ? 0 : 1;
        word = 0;
        EXPECT_EQ(Upgrade(true, &word), 1) << "the repair run ended with " << word;
        RestartWithProgram();
        EXPECT_EQ(Differences(), std::vector<std::string>{});
        if (HasFailure()) {
            break;
        }
    }
    held_.reset();
    EXPECT_GE(killed, static_cast<int>(points.size()) - 1) << "the children ran as the first run";
    EXPECT_GT(unfinished, 0);
}

// The child: the upgrade over the real system with the call the parent
// names killing the process before it is made. Run only by the test above.
TEST(WineCrashRerunChild, DISABLED_UpgradeKilledAtACall) {
    const char* at = std::getenv(kStopAt);
    ASSERT_NE(at, nullptr);
    os::FaultInjector faults;
    os::FaultPlatform faulty(os::Default(), faults);
    os::ScopedPlatform scope(faulty.platform());
    faults.FailCall(std::atol(at), false, [](std::string_view) -> os::DWORD {
        TerminateProcess(GetCurrentProcess(), kKilled);
        return 0;
    });
    int32_t word = 0;
    EXPECT_EQ(Upgrade(false, &word), 1) << word;
}

}  // namespace
}  // namespace zor::test
