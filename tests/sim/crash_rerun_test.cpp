// A run killed at its k-th platform call: the simulated machine keeps what
// its database committed (every call that returned), the process and its
// state are gone (a child process that ends there at once, saving nothing).
// The machine opened again must hold exactly what the child held when it
// was killed; restarted, the same operation run again with the flags of a
// repair run must succeed and leave the machine an uninterrupted run
// leaves, the log aside. The test command runs a sample of the k values;
// ZORSET_SWEEP_STRIDE=1 runs every one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "api/access.h"
#include "base/runstate.h"
#include "platform/decorators/fault_platform.h"
#include "platform/sim/sim_backend.h"
#include "support/driver_infs.h"
#include "support/fault_sweep.h"
#include "support/pe_fixture.h"
#include "support/scenario.h"
#include "vars/variables.h"
#include "zorset.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kKinds = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                            ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
                            ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;
// The repair run a setup program starts over an unfinished machine: an
// existing service is no error, files of the same version and time are
// copied again.
constexpr uint32_t kRepair = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV |
                             ZORSETUP_REPLACE_IF_SAMEVERSION | ZORSETUP_REPLACE_IF_SAMETIME;

// One process's view of a machine kept in a folder.
struct World {
    explicit World(const fs::path& root)
        : machine(root),
          backend(machine),
          faultPlatform(backend.platform(), faults),
          scope(faultPlatform.platform()) {}
    sim::SimMachine machine;
    sim::SimBackend backend;
    os::FaultInjector faults;
    os::FaultPlatform faultPlatform;
    os::ScopedPlatform scope;
};

// A freshly loaded library's state, as a new process has it.
void FreshProcess() {
    ResetRunState();
    SetupVariables().clear();
    DefineSetupVariable("Product", "Zorvik", 0);
}

// The files judged by version and time as a setup program asks by
// default: a destination that is newer is kept, so a copy cut short (its
// time that of the stop) would be kept too; the repair run replaces
// the same version and time.
constexpr uint32_t kChecked =
    ZORSETUP_CHECK_FILES_VERSION_AND_TIME | ZORSETUP_REPLACE_IF_CANTGETFILEVERSION |
    ZORSETUP_REPLACE_IF_CANTGETFILETIME | ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER |
    ZORSETUP_IGNORE_IF_DESTFILETIMENEWER;

// kUpgradeRunning: the upgrade while the product's programs run (the
// agent's service, and the console started by a user).
enum class Op { kInstall, kUpgrade, kUninstall, k9xInstall, kUpgradeRunning };

bool IsUpgrade(Op op) {
    return op == Op::kUpgrade || op == Op::kUpgradeRunning;
}

// The product's programs running, as they run again after each restart:
// the agent's service (which the upgrade stops around its copy) and the
// console, a program the upgrade cannot stop (its file is replaced at the
// next restart).
void RunPrograms(sim::SimMachine& m) {
    ASSERT_TRUE(m.services().SetState("ZORSetTestAgent", os::kServiceRunning));
    ASSERT_NE(m.HoldImage(kScenarioDest + "console.exe", "program console", true), 0);
}

int32_t RunOp(Op op, bool repair, int32_t* word, bool checked = false) {
    FreshProcess();
    uint8_t key[16];
    std::memcpy(key, LibraryAccessKey, sizeof key);
    uint32_t flags = kKinds | (repair ? kRepair : 0);
    if (checked) {
        flags |=
            kChecked | (repair ? 0u : ZORSETUP_IGNORE_IF_SAMEVERSION | ZORSETUP_IGNORE_IF_SAMETIME);
    }
    if (op == Op::kUninstall) {
        return ZOR_Uninstall(kScenarioScript.c_str(), kScenarioDest.c_str(),
                             flags | ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES, word, key);
    }
    if (IsUpgrade(op)) {
        return ZOR_Upgrade(kScenarioSource.c_str(), kScenarioDest.c_str(), kScenarioScript.c_str(),
                           flags, word, key);
    }
    return ZOR_Install(kScenarioSource.c_str(), kScenarioDest.c_str(), kScenarioScript.c_str(),
                       flags, word, key);
}

void WritePayload(sim::SimMachine& m, int version) {
    const std::string v = " " + std::to_string(version);
    ASSERT_TRUE(m.MakeDirectories(kScenarioSource));
    for (const char* name : {"agent.exe", "agentnt.dll", "agent9x.dll", "reports.dll",
                             "reports.cfg", "off.dll", "console.exe"}) {
        ASSERT_TRUE(m.WriteFile(kScenarioSource + name, std::string(name) + v));
    }
    ASSERT_TRUE(m.WriteFile(kScenarioSource + "ZORSetup.dll",
                            MakeVersionedPe(static_cast<uint16_t>(version), 0, 0, 7)));
    ASSERT_TRUE(m.WriteFile(kScenarioSource + "abc.inf", kProtocolInf));
    ASSERT_TRUE(m.WriteFile(kScenarioSource + "abcmp.inf", kMiniportInf));
    ASSERT_TRUE(m.WriteFile(kScenarioScript, ScenarioScript(version, false)));
}

// The product ready for op on an NT 6.1 x64 machine: for an upgrade or an
// uninstall its first version installed (for an upgrade the second in the
// source).
void Prepare(const fs::path& root, Op op) {
    fs::remove_all(root);
    fs::create_directories(root);
    World w(root);
    if (op == Op::k9xInstall) {
        w.machine.os.platformId = os::kVerPlatformWin32Windows;
        w.machine.os.major = 4;
        w.machine.os.minor = 10;
        w.machine.os.build = 1998;
        ASSERT_TRUE(w.machine.MakeDirectories(w.machine.windowsDirectory + "\\"));
        // Another program's line waits in WININIT.INI.
        ASSERT_TRUE(w.machine.WriteFile(w.machine.windowsDirectory + "\\WININIT.INI",
                                        "[rename]\r\nNUL=C:\\Other\\old.tmp\r\n"));
    } else {
        w.machine.os.platformId = os::kVerPlatformWin32Nt;
        w.machine.os.major = 6;
        w.machine.os.minor = 1;
        w.machine.os.build = 7601;
    }
    WritePayload(w.machine, 1);
    if (IsUpgrade(op) || op == Op::kUninstall) {
        int32_t word = 0;
        ASSERT_EQ(RunOp(Op::kInstall, false, &word), 1) << word;
    }
    if (IsUpgrade(op)) {
        ASSERT_TRUE(w.machine.WriteFile(kScenarioDest + "old.dll", "old"));
        w.machine.Advance(1000);  // the second version is newer than the first
        WritePayload(w.machine, 2);
    }
    if (op == Op::kUpgradeRunning) {
        RunPrograms(w.machine);
    }
    if (op == Op::kUninstall) {
        ASSERT_TRUE(w.machine.WriteFile(kScenarioDest + "agent.log", "log"));
    }
    ASSERT_TRUE(w.machine.SaveState());
}

std::string HostText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The registry's values by key, the key names' letter case aside (the
// first writer of a key names it) and keys without values left out.
std::string RegistryValues(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::string key;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            key.clear();
            for (char c : line) {
                key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        } else if (!line.empty() && !key.empty()) {
            keys[key] += line + "\n";
        }
    }
    std::string out;
    for (const auto& [name, values] : keys) {
        out += name + "\n" + values;
    }
    return out;
}

// What an operation leaves: the product's files with their bytes and
// last-write times, the registry and the service database (the log aside).
std::map<std::string, std::string> Outcome(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    sim::SimMachine machine(root, sim::SimStorage::kRead);
    for (auto it = fs::recursive_directory_iterator(root / "c", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (it->is_regular_file() && it->path().filename() != "ZORSetup.log") {
            const os::FileTime t = machine.LastWriteTime(it->path());
            out["file " + relative] = HostText(it->path()) + " written " +
                                      std::to_string(t.dwHighDateTime) + ":" +
                                      std::to_string(t.dwLowDateTime);
        }
    }
    out["registry"] = RegistryValues(machine.registry().ToRegedit4());
    // The services without the ticks their states began at.
    std::string services;
    for (const std::string& record : machine.services().Records()) {
        std::istringstream lines(record);
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, 6, "Since=") != 0) {
                services += line + "\n";
            }
        }
    }
    out["services"] = services;
    return out;
}

// How a child run stops at its k-th call: killed before the call, or, for
// a copy, with the copy cut (none, half or all of its bytes written, then
// the end of the process).
struct StopPoint {
    long k;
    std::optional<sim::SimMachine::CopyCut> cut;
};

// Runs op in a child process stopped as s says: the process ends there at
// once, saving nothing, so the machine keeps what its database committed
// (every call that returned). Stopped before a call, what the child's
// machine held then is left in the file held (when one is given). A
// checked run (by version and time) comes a while after the payload was
// written: a cut copy is newer than its source, as the moment of a kill
// is. True when the child stopped there; false when the run ended before.
bool StopChild(const fs::path& root, Op op, const StopPoint& s, bool checked,
               const fs::path& held = {}) {
    const pid_t child = fork();
    if (child == 0) {
        World w(root);
        if (checked) {
            w.machine.Advance(60000);
            w.machine.SaveState();  // the clock is kept with the next change: now
        }
        w.faults.FailCall(s.k, false, [&w, s, &held](std::string_view) -> os::DWORD {
            if (s.cut) {
                w.machine.CutNextCopy(*s.cut, [] { _exit(0); });
                return 0;
            }
            if (!held.empty()) {
                std::ofstream(held, std::ios::binary) << w.machine.DumpState();
            }
            _exit(0);  // nothing saved, nothing closed
        });
        int32_t word = 0;
        RunOp(op, false, &word, checked);
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the child crashed for real";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folder of a sweep's two machines, by the sweep and the operation.
fs::path SweepBase(const std::string& sweep, Op op) {
    return fs::temp_directory_path() / (sweep + "-" + std::to_string(getpid()) +
                                        (op == Op::kUpgrade          ? "-upgrade"
                                         : op == Op::kUpgradeRunning ? "-running"
                                         : op == Op::kUninstall      ? "-uninstall"
                                         : op == Op::k9xInstall      ? "-9x"
                                                                     : "-install"));
}

void EndSweep(const fs::path& base) {
    ResetRunState();
    SetupVariables().clear();
    std::error_code ec;
    fs::remove_all(base, ec);
}

void StopAtEveryCall(Op op) {
    const fs::path base = SweepBase("zt-crash", op);
    const fs::path reference = base / "reference";
    const fs::path crashed = base / "crashed";

    Prepare(reference, op);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    long calls = 0;
    {
        // The uninterrupted run has its restart too, before it: what the
        // restart carries out (another program's WININIT.INI lines) is
        // then the same on both machines.
        World w(reference);
        w.machine.Restart();
        if (op == Op::kUpgradeRunning) {
            RunPrograms(w.machine);
        }
        w.faults.Restart();
        int32_t word = 0;
        ASSERT_EQ(RunOp(op, false, &word), 1) << word;
        calls = w.faults.calls();
        // With a program running, the upgrade ends at the next restart.
        if (op == Op::kUpgradeRunning) {
            const std::vector<std::string> pending = w.machine.PendingFileRenames();
            // Both programs' files are replaced at the restart.
            for (const char* name : {"agent.exe", "console.exe"}) {
                EXPECT_NE(
                    std::find(pending.begin(), pending.end(), "!\\??\\" + kScenarioDest + name),
                    pending.end())
                    << name;
            }
            w.machine.Restart();
        }
    }
    const std::map<std::string, std::string> expected = Outcome(reference);
    ASSERT_GT(calls, 0);

    int stopped = 0;
    int unfinished = 0;  // stopped before the machine was what the install leaves
    for (const long k : SweepPoints(calls, 20)) {
        SCOPED_TRACE("power failed at call " + std::to_string(k) + " of " + std::to_string(calls));
        Prepare(crashed, op);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (!StopChild(crashed, op, {k, std::nullopt}, false, base / "held.txt")) {
            break;
        }
        ++stopped;
        EXPECT_EQ(sim::SimMachine(crashed, sim::SimStorage::kRead).DumpState(),
                  HostText(base / "held.txt"))
            << "the reopened machine differs from what the killed run held";
        unfinished += Outcome(crashed) != expected ? 1 : 0;
        World w(crashed);
        w.machine.Restart();
        if (op == Op::kUpgradeRunning) {
            RunPrograms(w.machine);
        }
        int32_t word = 0;
        EXPECT_EQ(RunOp(op, true, &word), 1) << "the repair run ended with " << word;
        if (op == Op::kUpgradeRunning) {
            w.machine.Restart();
        }
        EXPECT_EQ(Outcome(crashed), expected);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(stopped, 1);
    EXPECT_GT(unfinished, 0);
    EndSweep(base);
}

std::string Describe(const StopPoint& s) {
    if (!s.cut) {
        return "stopped before call " + std::to_string(s.k) + ", between a copy and its move";
    }
    const char* where = *s.cut == sim::SimMachine::CopyCut::kBeforeFirstByte ? "before the first"
                        : *s.cut == sim::SimMachine::CopyCut::kMiddle        ? "in the middle"
                                                                             : "at the last";
    return std::string("copy of call ") + std::to_string(s.k) + " cut " + where + " byte";
}

// Every copy of the run stopped before its first byte, in its middle, at
// its last byte, and at every call from the copy to its move (on the 9x
// family the deletion of the old file too): the repair run leaves every
// file equal to its source and nothing under a temporary name.
void StopInEveryCopy(Op op) {
    const fs::path base = SweepBase("zt-cut", op);
    const fs::path reference = base / "reference";
    const fs::path crashed = base / "crashed";
    Prepare(reference, op);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::vector<os::FaultInjector::Call> calls;
    {
        World w(reference);
        w.machine.Advance(60000);  // as the stopped runs come
        w.machine.Restart();
        w.faults.Restart();
        w.faults.Record(&calls);
        int32_t word = 0;
        ASSERT_EQ(RunOp(op, false, &word, true), 1) << word;
        w.faults.Record(nullptr);
    }
    const std::map<std::string, std::string> expected = Outcome(reference);
    for (const auto& [name, bytes] : expected) {
        ASSERT_EQ(name.find("~z"), std::string::npos) << "an uninterrupted run leaves " << name;
    }

    std::vector<StopPoint> stops;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].op != "CopyFileA") {
            continue;
        }
        const long k = static_cast<long>(i) + 1;
        for (const auto where :
             {sim::SimMachine::CopyCut::kBeforeFirstByte, sim::SimMachine::CopyCut::kMiddle,
              sim::SimMachine::CopyCut::kLastByte}) {
            stops.push_back({k, where});
        }
        for (size_t j = i + 1; j < calls.size() && calls[j].op != "CopyFileA"; ++j) {
            stops.push_back({static_cast<long>(j) + 1, std::nullopt});
            if (calls[j].op == "MoveFileExA" || calls[j].op == "MoveFileA") {
                break;
            }
        }
    }
    ASSERT_GT(stops.size(), 4u);
    int unfinished = 0;
    int leftovers = 0;  // stops that left a copy under its temporary name
    // Every stop of every copy: they are few and quick.
    for (const StopPoint& s : stops) {
        SCOPED_TRACE(Describe(s));
        Prepare(crashed, op);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(StopChild(crashed, op, s, true));
        const std::map<std::string, std::string> stopped = Outcome(crashed);
        unfinished += stopped != expected ? 1 : 0;
        for (const auto& [name, bytes] : stopped) {
            leftovers += name.find("~z") != std::string::npos ? 1 : 0;
        }
        World w(crashed);
        w.machine.Restart();
        int32_t word = 0;
        EXPECT_EQ(RunOp(op, true, &word, true), 1) << "the repair run ended with " << word;
        EXPECT_EQ(Outcome(crashed), expected);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(unfinished, 0);
    EXPECT_GT(leftovers, 0);
    EndSweep(base);
}

TEST(CrashRerunTest, AnInstallStoppedInAnyCopyIsFinishedByARepairRun) {
    StopInEveryCopy(Op::kInstall);
}

TEST(CrashRerunTest, AnUpgradeStoppedInAnyCopyIsFinishedByARepairRun) {
    StopInEveryCopy(Op::kUpgrade);
}

TEST(CrashRerunTest, AnInstallOn9xStoppedInAnyCopyIsFinishedByARepairRun) {
    StopInEveryCopy(Op::k9xInstall);
}

// A disk that fills (or fails) during an install: the calls whose change
// cannot be kept fail as the system fails them (1016 for the registry and
// the services, 112 for the files), the log says so instead of [OK], the
// machine opens afterwards and a repair run with room finishes the job.
TEST(CrashRerunTest, AFullDiskFailsTheCallsItCannotKeepAndALaterRunFinishes) {
    const fs::path base = fs::temp_directory_path() / ("zt-full-" + std::to_string(getpid()));
    const fs::path reference = base / "reference";
    const fs::path full = base / "full";
    Prepare(reference, Op::kInstall);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        World w(reference);
        w.machine.Restart();
        int32_t word = 0;
        ASSERT_EQ(RunOp(Op::kInstall, false, &word), 1) << word;
    }
    const std::map<std::string, std::string> expected = Outcome(reference);
    // From the first commit on (the log's own file), in the files, in the
    // registry, in the services.
    for (const long kept : {0L, 1L, 3L, 5L, 7L, 9L, 11L, 13L}) {
        SCOPED_TRACE("the disk failed after " + std::to_string(kept) + " commits");
        Prepare(full, Op::kInstall);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::string log;
        {
            World w(full);
            w.machine.Restart();
            w.machine.FailCommitsAfter(kept);
            int32_t word = 0;
            EXPECT_NE(RunOp(Op::kInstall, false, &word), 1) << "a failing disk went unnoticed";
            log = w.machine.ReadFile(kScenarioDest + "ZORSetup.log").value_or("");
            w.machine.FailCommitsAfter(-1);
        }
        // The log itself may be what could not be written.
        EXPECT_TRUE(log.empty() || log.find("Error Code=1016") != std::string::npos ||
                    log.find("Code=\"112\"") != std::string::npos ||
                    log.find("Code=112") != std::string::npos)
            << log;
        {
            World w(full);  // opens: nothing of it is half-written
            w.machine.Restart();
            int32_t word = 0;
            EXPECT_EQ(RunOp(Op::kInstall, true, &word), 1) << "the repair run ended with " << word;
        }
        EXPECT_EQ(Outcome(full), expected);
    }
    EndSweep(base);
}

TEST(CrashRerunTest, AnInstallStoppedAtAnyCallIsFinishedByARepairRun) {
    StopAtEveryCall(Op::kInstall);
}

TEST(CrashRerunTest, AnUpgradeStoppedAtAnyCallIsFinishedByARepairRun) {
    StopAtEveryCall(Op::kUpgrade);
}

TEST(CrashRerunTest, AnUpgradeWhileTheProductRunsStoppedAtAnyCallIsFinishedByARepairRun) {
    StopAtEveryCall(Op::kUpgradeRunning);
}

TEST(CrashRerunTest, AnUninstallStoppedAtAnyCallIsFinishedByARepairRun) {
    StopAtEveryCall(Op::kUninstall);
}

TEST(CrashRerunTest, AnInstallOn9xStoppedAtAnyCallIsFinishedByARepairRun) {
    StopAtEveryCall(Op::k9xInstall);
}

}  // namespace
}  // namespace zor::test
