/*
 * Brings a simulated machine into the state before an install, upgrade or uninstall, runs the
 * operation and judges what it left behind. Prepare removes the traces of earlier runs, plants
 * things of another program and, where the operation needs one, makes a first install;
 * RunOperation then calls the library. Snapshots taken before and after go to ExpectNothingLost,
 * which looks for a word about each lost or changed item in the log of the run. As the log grows
 * over several runs, LogSize is taken before a run and LogFrom cuts out its part afterwards.
 */
#include "sim/reliability_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "api/access.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "support/run_log.h"

namespace zor::test {

namespace {

const std::string kAgent = "ZORSetTestAgent";
const std::string kConsole = "ZORSetTestConsole";
const std::string kReports = "ZORSetTestReports";
const std::string kOther = "C:\\ZorOther\\";
const std::string kOtherKey = "SOFTWARE\\ZORSetTestOther";
const std::string kProduct = kScenarioKey + "\\Product";

constexpr uint32_t kKinds = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                            ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
                            ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;
// A repair run, as a setup program starts one over a machine an earlier
// run left unfinished: existing services are no error, files of the same
// version and time are replaced.
constexpr uint32_t kRepair = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV |
                             ZORSETUP_REPLACE_IF_SAMEVERSION | ZORSETUP_REPLACE_IF_SAMETIME;

// The (key, value) pairs a snapshot reads.
const std::vector<std::pair<std::string, std::string>> kValues = {
    {kProduct, "Version"},
    {kProduct, "Port"},
    {kProduct, "InstallDir"},
    {kProduct, "Owner"},
    {kScenarioKey + "\\RunServices", kAgent},
    {kScenarioKey + "\\Cache", "Last"},
    {kScenarioKey + "\\Legacy", "Mode"},
    {kOtherKey, "Keep"},
};

// Counts everything but the one 9x operation as NT. Another 9x operation would have to be added
// here, or Prepare would set up an NT machine for it.
bool IsNt(Operation op) {
    return op != Operation::k9xInstall;
}

}  // namespace

const char* OperationName(Operation op) {
    switch (op) {
        case Operation::kNtInstall:
            return "install on NT";
        case Operation::kNtUpgrade:
            return "upgrade on NT";
        case Operation::kNtUninstall:
            return "uninstall on NT";
        case Operation::kNtPairInstall:
            return "install on NT with the driver pair";
        default:
            return "install on 9x";
    }
}

// watch_ is a pointer and not a copy, so ExpectNoHandleOpen sees the counts as they are when it is
// called.
void ReliabilityTest::SetUp() {
    ScenarioTest::SetUp();
    watch_ = &Watch();
}

void ReliabilityTest::TearDown() {
    held_.reset();
    ZOR_RegisterProgressCallback(nullptr, nullptr);
    ZOR_DeleteSetupVariable("Product");
    // After a failure the other program's folder and key stay behind, so that the state can be
    // looked at. The next Prepare removes them.
    if (!HasFailure()) {
        machine().Remove(kOther);
        machine().RemoveRegistryTree(os::kHkeyLocalMachine, kOtherKey);
    }
    ScenarioTest::TearDown();
}

// Works from whatever an earlier run left, also one that a fault cut short. A failing ASSERT
// leaves only this function, so the caller has to check for a fatal failure before it runs the
// operation.
void ReliabilityTest::Prepare(Operation op) {
    held_.reset();
    // Injected faults have to go before the cleaning starts, or they would hit the calls that do
    // the cleaning.
    faults().Restart();
    faults().Clear();
    for (const std::string& name : {kAgent, kConsole, kReports}) {
        Remove(name);
    }
    // A restart finishes the deletions a service still in use delays.
    held_.reset();
    machine().Restart();
    for (const std::string& name : {kAgent, kConsole, kReports}) {
        Remove(name);
    }
    CleanMachine();
    machine().Remove(kOther);
    machine().RemoveRegistryTree(os::kHkeyLocalMachine, kOtherKey);
    // The system is chosen before anything is installed, because the first install of an upgrade
    // or uninstall already has to run on it.
    if (IsNt(op)) {
        sim()->os.platformId = os::kVerPlatformWin32Nt;
        sim()->os.major = 6;
        sim()->os.minor = 1;
        sim()->os.build = 7601;
    } else {
        sim()->os.platformId = os::kVerPlatformWin32Windows;
        sim()->os.major = 4;
        sim()->os.minor = 10;
        sim()->os.build = 1998;
        ASSERT_TRUE(machine().MakeDirs(WindowsDir()));
    }
    ZOR_DeleteSetupVariable("Product");
    ASSERT_EQ(ZOR_DefineSetupVariable("Product", "Zorvik", 0), 1);

    // Another program's file, value and pending operation; a note of the
    // user's in the product's directory.
    ASSERT_TRUE(machine().MakeDirs(kOther));
    ASSERT_TRUE(machine().WriteFile(kOther + "keep.txt", "keep"));
    ASSERT_TRUE(machine().MakeDirs(kScenarioDest));
    ASSERT_TRUE(machine().WriteFile(kScenarioDest + "notes.txt", "notes"));
    // The length of 5 includes the terminating NUL, which is part of the stored data of a string
    // value.
    ASSERT_TRUE(SetValue(kOtherKey, "Keep", os::kRegSz, std::string("keep", 5)));
    // This value lies in the product's own key, so an uninstall may not simply delete the key as a
    // whole. ExpectFinished checks that it survives.
    ASSERT_TRUE(SetValue(kProduct, "Owner", os::kRegSz, std::string("someone", 8)));
    if (IsNt(op)) {
        const std::string old = kOther + "old.tmp";
        ASSERT_TRUE(machine().WriteFile(old, "old"));
        ASSERT_EQ(os::Files().MoveFileExA(old.c_str(), nullptr, os::kMoveFileDelayUntilReboot), 0u);
    } else {
        ASSERT_TRUE(machine().WriteFile(WindowsDir() + "\\WININIT.INI",
                                        "[rename]\r\nNUL=" + kOther + "old.tmp\r\n"));
    }

    // These two operations need an installed product, so version 1 goes through the normal
    // install, with the faults cleared. The log position serves only the message shown if that
    // fails.
    if (op == Operation::kNtUpgrade || op == Operation::kNtUninstall) {
        WritePayload(1, false);
        const size_t logAt = LogSize();
        RunResult first = RunOperation(Operation::kNtInstall, false);
        ASSERT_EQ(first.result, 1) << first.word << "\n" << LogFrom(logAt);
    }
    // For an upgrade the source now gets version 2 over the installed version 1; the other
    // operations find version 1 there.
    WritePayload(op == Operation::kNtUpgrade ? 2 : 1, op == Operation::kNtPairInstall);
    if (op == Operation::kNtUpgrade) {
        ASSERT_TRUE(machine().WriteFile(kScenarioDest + "old.dll", "old"));
        ASSERT_TRUE(SetValue(kScenarioKey + "\\Legacy", "Mode", 1, std::string("old", 4)));
        // A plug-in's file in use: replaced at the restart.
        held_ = machine().Hold(kScenarioDest + "reports.dll", 0);
        ASSERT_TRUE(held_);
    }
    if (op == Operation::kNtUninstall) {
        ASSERT_TRUE(machine().WriteFile(kScenarioDest + "agent.log", "log"));
        ASSERT_TRUE(SetValue(kScenarioKey + "\\Cache", "Last", 1, std::string("x", 2)));
    }
    if (op == Operation::k9xInstall) {
        // An older agent that is running: its replacement waits for the
        // restart in WININIT.INI.
        ASSERT_TRUE(machine().WriteFile(kScenarioDest + "agent.exe", "agent.exe 0"));
        // Share mode 0 lets nobody else open the file, not even for reading. held_ is a member, so
        // the file stays in use after Prepare returns and during the run under test.
        held_ = machine().Hold(kScenarioDest + "agent.exe", 0);
        ASSERT_TRUE(held_);
    }
    zor::Run().OsKind = IsNt(op) ? kOsNt6x64 : kOs98;
}

// The plain, the driver pair and the 9x install all take the default branch: they differ only in
// the machine and payload that Prepare set up.
ReliabilityTest::RunResult ReliabilityTest::RunOperation(Operation op, bool repair) {
    uint8_t key[16];
    // Each run gets its own copy of the key, so nothing done to the buffer reaches the next run.
    std::memcpy(key, LibraryAccessKey, sizeof key);
    const uint32_t flags = kKinds | (repair ? kRepair : 0);
    RunResult r;
    switch (op) {
        case Operation::kNtUpgrade:
            r.result = ZOR_Upgrade(kScenarioSource.c_str(), kScenarioDest.c_str(),
                                   kScenarioScript.c_str(), flags, &r.word, key);
            break;
        case Operation::kNtUninstall:
            // The script comes first here and there is no source, unlike in the other two calls.
            // The paths are all plain strings, so the compiler would not notice a swap.
            r.result = ZOR_Uninstall(kScenarioScript.c_str(), kScenarioDest.c_str(),
                                     flags | ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES, &r.word, key);
            break;
        default:
            r.result = ZOR_Install(kScenarioSource.c_str(), kScenarioDest.c_str(),
                                   kScenarioScript.c_str(), flags, &r.word, key);
            break;
    }
    return r;
}

ReliabilityTest::State ReliabilityTest::Snapshot() {
    State s;
    // Folders still to be visited. Each must end in a backslash, because names are appended to it
    // directly.
    std::vector<std::string> folders = {kScenarioRoot, kOther};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        // ZORSetup.log is left out in whatever folder it lies: runs add to it, so it would show up
        // as a changed file.
        for (const std::string& name : machine().List(folder)) {
            const std::string path = folder + name;
            if (machine().IsDirectory(path)) {
                folders.push_back(path + "\\");
            } else if (name != "ZORSetup.log") {
                // An unreadable file still gets an entry; otherwise it would look deleted in the
                // comparison.
                s.files[path] = machine().ReadFile(path).value_or("(unreadable)");
            }
        }
    }
    // Only the values listed in kValues are seen. A value that a script newly writes goes
    // unnoticed until it is added there.
    for (const auto& [key, name] : kValues) {
        if (const auto v = GetValue(key, name.c_str())) {
            // The type goes in front of the data, so a value that changes its type alone also
            // counts as changed.
            s.values[key + "\\" + name] = std::to_string(v->type) + ":" + v->data;
        }
    }
    for (const std::string& name : {kAgent, kConsole, kReports}) {
        if (ServiceExists(name)) {
            s.services.push_back(name);
        }
    }
    s.pending = machine().PendingFileRenames();
    if (const auto w = machine().ReadFile(WindowsDir() + "\\WININIT.INI")) {
        s.wininit = *w;
    }
    return s;
}

namespace {

// Also used on registry paths, where it gives the value name or the last key. A path without a
// backslash comes back whole, one that ends in a backslash gives an empty string.
std::string LastPart(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A plain search that minds upper and lower case. A short name is also found inside a longer one,
// and an empty one is found in any text.
bool Mentions(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

}  // namespace

// Looks in one direction only: what was there before must be unchanged or accounted for, while
// things that are new afterwards raise no complaint.
void ReliabilityTest::ExpectNothingLost(const State& before, const State& after,
                                        const std::string& runLog) {
    // The other program's things are never the product's to touch.
    for (const auto& [path, bytes] : before.files) {
        if (path.rfind(kOther, 0) == 0 || LastPart(path) == "notes.txt") {
            const auto it = after.files.find(path);
            EXPECT_TRUE(it != after.files.end() && it->second == bytes) << path;
        }
    }
    EXPECT_EQ(after.values.count(kOtherKey + "\\Keep"), 1u);
    const std::string otherPending = "\\??\\" + kOther + "old.tmp";
    // Asked only if the operation was pending before. On 9x it stands in WININIT.INI instead, and
    // is looked for there.
    if (std::find(before.pending.begin(), before.pending.end(), otherPending) !=
        before.pending.end()) {
        EXPECT_NE(std::find(after.pending.begin(), after.pending.end(), otherPending),
                  after.pending.end())
            << "another program's pending operation";
    }
    if (Mentions(before.wininit, "NUL=" + kOther + "old.tmp")) {
        EXPECT_TRUE(Mentions(after.wininit, "NUL=" + kOther + "old.tmp"))
            << "another program's line in WININIT.INI:\n"
            << after.wininit;
    }
    // The product's own: kept, or changed by a step the log records.
    std::string pendingText;
    for (const std::string& p : after.pending) {
        pendingText += p + "\n";
    }
    // A change that still waits for the restart counts as announced too, so both kinds of pending
    // lists are searched along with the log.
    pendingText += after.wininit;
    for (const auto& [path, bytes] : before.files) {
        const auto it = after.files.find(path);
        if (it != after.files.end() && it->second == bytes) {
            continue;
        }
        const std::string name = LastPart(path);
        EXPECT_TRUE(Mentions(runLog, name) || Mentions(pendingText, name))
            << path << " changed without a word in the log";
    }
    for (const auto& [value, bytes] : before.values) {
        const auto it = after.values.find(value);
        if (it != after.values.end() && it->second == bytes) {
            continue;
        }
        // The entry is the key and the value name in one string. For one ending in
        // \Product\Version the log has to contain either "Product" or "Version".
        const std::string key = value.substr(0, value.find_last_of('\\'));
        EXPECT_TRUE(Mentions(runLog, LastPart(key)) || Mentions(runLog, LastPart(value)))
            << value << " changed without a word in the log";
    }
    for (const std::string& service : before.services) {
        if (std::find(after.services.begin(), after.services.end(), service) ==
            after.services.end()) {
            EXPECT_TRUE(Mentions(runLog, service)) << service << " removed without a word";
        }
    }
}

void ReliabilityTest::ExpectLogTellsTheEnd(const std::string& runLog, const RunResult& r) {
    if (runLog.find("START******") == std::string::npos) {
        // The log was never opened: the code alone tells.
        EXPECT_TRUE(r.word == -14 || r.word == -16 || r.word == -13 || r.word == -11 ||
                    r.word == -17 || r.result == 1)
            << "a run without its log ended with " << r.word;
        return;
    }
    const std::vector<std::string> lines = LogLines(runLog);
    std::string banner;
    // Searched from the end, so that the closing line is found and not the START line, which has
    // the same stars.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (Mentions(*it, "******")) {
            banner = *it;
            break;
        }
    }
    if (r.result == 0) {
        EXPECT_TRUE(Mentions(banner, "Error Code=\"" + std::to_string(r.word) + "\"")) << banner;
        bool named = false;
        for (const std::string& line : lines) {
            // The closing line of a failed run contains "Error Code" itself and would satisfy the
            // search below, so it must not count as the line that names the failure.
            if (line == banner) {
                continue;
            }
            // Parts of words, as the log spells them in several ways: "rror" matches "Error" and
            // "error", and "Couldn" stops before the apostrophe, which the log writes as a byte
            // outside ASCII.
            for (const char* word : {"ERROR", "FAIL", "Error", "Couldn", "rror", "exception"}) {
                named = named || Mentions(line, word);
            }
        }
        EXPECT_TRUE(named) << "no line names the failure:\n" << runLog;
    } else {
        EXPECT_TRUE(Mentions(banner, "SUCCESSFUL")) << banner;
    }
}

// On success the word must not be negative; it may still carry a notice such as a needed restart.
// On failure it must be one of the codes that fit the operation.
void ReliabilityTest::ExpectDocumentedEnd(Operation op, const RunResult& r) {
    if (r.result != 0) {
        EXPECT_EQ(r.result, 1);
        EXPECT_GE(r.word, 0);
        return;
    }
    // Before the script runs: the driver's codes; then the steps' own.
    std::set<int32_t> codes = {-21, -19, -17, -16, -14, -13, -11, -10};
    if (op == Operation::kNtUninstall) {
        codes.insert({-6, -5, -4});
    } else {
        codes.insert({-9, -8, -7});
    }
    // An upgrade thus accepts the install codes and these two, but not -5, which is left to the
    // uninstall.
    if (op == Operation::kNtUpgrade) {
        // The removals of what the old version left, with their own codes.
        codes.insert({-6, -4});
    }
    EXPECT_EQ(codes.count(r.word), 1u) << "an undocumented code " << r.word;
}

// A file that Prepare still holds does not disturb this check, which asks only about registry
// keys, service handles, the service database lock and the log.
void ReliabilityTest::ExpectNoHandleOpen() {
    EXPECT_EQ(machine().OpenRegistryKeys(), 0) << "registry keys left open";
    EXPECT_EQ(watch_->openHandles, 0) << "service handles left open";
    EXPECT_EQ(watch_->locks, 0) << "the service database left locked";
    EXPECT_FALSE(zor::Run().LogFile) << "the log left open";
}

void ReliabilityTest::ExpectFinished(Operation op) {
    // Payload files contain their own name and version, so an upgraded agent.exe reads "agent.exe
    // 2".
    const std::string v = op == Operation::kNtUpgrade ? " 2" : " 1";
    const bool nt = IsNt(op);
    if (op == Operation::kNtUninstall) {
        for (const char* name : {"agent.exe", "reports.dll", "console.exe", "agentnt.dll"}) {
            EXPECT_FALSE(machine().Exists(kScenarioDest + name)) << name;
        }
        for (const std::string& name : {kAgent, kConsole, kReports}) {
            EXPECT_FALSE(ServiceExists(name)) << name;
        }
        // The key keeps the other program's value.
        EXPECT_FALSE(GetValue(kProduct, "Version").has_value());
        EXPECT_EQ(GetValue(kProduct, "Owner"), (Value{os::kRegSz, std::string("someone", 8)}));
        return;
    }
    std::string pendingText;
    for (const std::string& p : machine().PendingFileRenames()) {
        pendingText += p + "\n";
    }
    pendingText += machine().ReadFile(WindowsDir() + "\\WININIT.INI").value_or("");
    for (const char* name : {"agent.exe", "reports.dll", "console.exe"}) {
        const std::string installed = Installed(name);
        // A file in use may still have its old content, provided that its replacement is pending.
        EXPECT_TRUE(installed == std::string(name) + v || Mentions(pendingText, name))
            << name << " is " << installed;
    }
    // Prepare never holds this file, so unlike the three above it has to be in place already,
    // without waiting for a restart.
    EXPECT_EQ(Installed(nt ? "agentnt.dll" : "agent9x.dll"),
              std::string(nt ? "agentnt.dll" : "agent9x.dll") + v);
    EXPECT_EQ(GetValue(kProduct, "Version"),
              (Value{os::kRegSz, std::string(op == Operation::kNtUpgrade ? "2.0" : "1.0", 4)}));
    if (op == Operation::kNtPairInstall) {
        EXPECT_EQ(sim()->netConfig.components.count(u"abc_filter"), 1u) << "the driver pair";
    }
    if (nt) {
        for (const std::string& name : {kAgent, kReports, kConsole}) {
            EXPECT_TRUE(ServiceExists(name)) << name;
        }
    } else {
        // On 9x the agent is not checked as a service but by its entry under RunServices.
        EXPECT_TRUE(GetValue(kScenarioKey + "\\RunServices", kAgent.c_str()).has_value());
    }
}

// A missing log counts as size 0, so LogFrom then returns all that the first run writes.
size_t ReliabilityTest::LogSize() {
    return machine().ReadFile(kScenarioDest + "ZORSetup.log").value_or("").size();
}

std::string ReliabilityTest::LogFrom(size_t position) {
    const std::string log = machine().ReadFile(kScenarioDest + "ZORSetup.log").value_or("");
    // The check also covers a log that has become shorter than the position, for which substr
    // would throw.
    return position < log.size() ? log.substr(position) : std::string();
}

}  // namespace zor::test
