/*
 * Takes a small made-up product through install, upgrade and uninstall by way of the exported
 * functions, then compares the log with a golden file. WritePayload lays out the sources and the
 * script of one version, RunWholeScenario calls the exports, and a check after each operation
 * looks at files, registry, services and, for install and uninstall, progress calls. The order is
 * fixed: the upgrade works on the installed version 1, and the uninstall on what is there after
 * the restart inside CheckUpgraded. The member nt_ selects what the checks expect on the NT or the
 * 9x family.
 */
#include "support/scenario.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "api/access.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/sim/sim_machine.h"
#include "platform/platform.h"
#include "support/driver_infs.h"
#include "support/pe_fixture.h"
#include "support/run_log.h"

#ifndef ZORSET_SOURCE_DIR
#error "ZORSET_SOURCE_DIR must name the source tree"
#endif

namespace zor::test {

namespace {

// These names go into the script and are looked up again as services. Another service must be
// added to the lists in SetUp, CheckInstalled and CheckUninstalled as well.
const std::string kAgent = "ZORSetTestAgent";
const std::string kConsole = "ZORSetTestConsole";
const std::string kReports = "ZORSetTestReports";

// Install and upgrade run with exactly these operations; uninstall adds the deletion of temporary
// files and registry entries.
constexpr uint32_t kKinds = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                            ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
                            ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;

// Points at the running fixture's calls from SetUp to TearDown and owns nothing. It is null
// outside a test.
std::vector<std::string>* g_calls = nullptr;

// Stores one call as a line of total, done and text, such as "10 0 Installation start". The text
// is copied, so it need not outlive the call. The context pointer goes unused because g_calls
// leads to the fixture.
void ZORAPI RecordCall(int32_t total, int32_t done, const char* text, void*) {
    if (g_calls != nullptr) {
        g_calls->push_back(std::to_string(total) + " " + std::to_string(done) + " " + text);
    }
}

std::string GoldenPath(const std::string& name) {
    std::string path = std::string(ZORSET_SOURCE_DIR) + "/tests/scenario/" + name;
#ifdef _WIN32
    // The source tree as Wine's drive Z: shows the host's root.
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    path = "Z:" + path;
#endif
    return path;
}

}  // namespace

// Writes bytes from 0x80 up as four characters, so the level marker 0xB7 becomes \xB7 and the
// golden files stay ASCII. A backslash already in the log is not escaped.
std::string EscapeLogText(const std::string& line) {
    std::string out;
    for (unsigned char c : line) {
        if (c >= 0x80) {
            // Room for the backslash, the x, two digits and the terminating null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

// The image name follows %InstallPath% directly, so the install path has to end in a backslash.
// Lines passed in extra must end with a line break, because the next section header comes right
// after them.
std::string ServiceSection(const std::string& name, const std::string& display,
                           const std::string& image, const std::string& extra) {
    return "[SERVICE_ENTRY_" + name + "_NT]\r\nType=16\r\nStart=3\r\nErrorControl=1\r\n" +
           "DisplayName=" + display + "\r\nImagePath=\"%InstallPath%" + image + "\"\r\n" + extra;
}

}  // namespace

// Two managers are switched on and one off; the agent's plug-ins are the reports, the driver pair
// and a disabled one. The pair's section is there either way, and withPair only turns its switch
// to 1 or 0. Between versions the heading, the agent's display name and the Version value change,
// which lets the checks tell an upgrade from a leftover.
std::string ScenarioScript(int version, bool withPair) {
    const std::string v = std::to_string(version);
    // The uninstall and upgrade sections at the end name things that the install does not create:
    // agent.log, old.dll and the Cache and Legacy keys. RunWholeScenario plants them before the
    // operation that should remove them, so a name changed here must change there too.
    std::string s = "; Zorvik " + v +
                    ".0\r\n"
                    "[MANAGERS]\r\n" +
                    kAgent + "=1\r\n" + kConsole +
                    "=1\r\nZORSetTestLegacy=0\r\n"
                    "[MANAGER_" +
                    kAgent +
                    "_COMMON]\r\nagent.exe=agent.exe\r\nZORSetup.dll=ZORSetup.dll\r\n"
                    "[MANAGER_" +
                    kAgent +
                    "_NT]\r\nagentnt.dll=agentnt.dll\r\n"
                    "[MANAGER_" +
                    kAgent + "_9X]\r\nagent9x.dll=agent9x.dll\r\n" +
                    ServiceSection(kAgent, "Zorvik Agent " + v, "agent.exe", "") +
                    "[SERVICE_ENTRY_" + kAgent +
                    "_9X]\r\n"
                    "KEY=HKEY_LOCAL_MACHINE\\" +
                    kScenarioKey + "\\RunServices\r\n" + kAgent +
                    "=@REG_SZ@%InstallPath%agent.exe\r\n"
                    "[MANAGER_PLUGINS_" +
                    kAgent + "]\r\n" + kReports + "=1\r\nZORSetTestNet=" + (withPair ? "1" : "0") +
                    "\r\nZORSetTestOff=0\r\n"
                    "[PLUGIN_" +
                    kReports +
                    "_COMMON]\r\nreports.dll=reports.dll\r\n"
                    "reports.cfg=%InstallPath%Reports\\reports.cfg\r\n" +
                    ServiceSection(kReports, "Zorvik Reports", "reports.dll",
                                   "DependOnService=" + kAgent + "\r\n") +
                    "[PLUGIN_ZORSetTestNet_NT]\r\nSourceInf=%SrcPath%abc.inf,%SrcPath%abcmp.inf\r\n"
                    "CustomServiceName=abc_filter\r\n"
                    "[PLUGIN_ZORSetTestOff_COMMON]\r\noff.dll=off.dll\r\n"
                    "[MANAGER_" +
                    kConsole + "_COMMON]\r\nconsole.exe=console.exe\r\n" +
                    ServiceSection(kConsole, "Zorvik Console", "console.exe", "") +
                    "[REGISTRY_ENTRIES_COMMON]\r\n"
                    "KEY=HKEY_LOCAL_MACHINE\\" +
                    kScenarioKey +
                    "\\Product\r\n"
                    "Version=@REG_SZ@" +
                    v +
                    ".0\r\nPort=@REG_DWORD@8080\r\n"
                    "InstallDir=@REG_SZ@%InstallPath%\r\n"
                    "[UNINSTALL_REGISTRY_ENTRIES_COMMON]\r\n"
                    "KEY=HKEY_LOCAL_MACHINE\\" +
                    kScenarioKey +
                    "\\Cache\r\n"
                    "[UNINSTALL_FILES_COMMON]\r\nagent.log=agent.log\r\n"
                    "[UPGRADE_DELETE_FILES_COMMON]\r\nold.dll=old.dll\r\n"
                    "[UPGRADE_DELETE_REGISTRY_ENTRIES_COMMON]\r\n"
                    "KEY=HKEY_LOCAL_MACHINE\\" +
                    kScenarioKey + "\\Legacy\r\n";
    return s;
}

// Brings a raw log into the form of the golden files: line ends unified, times and dates masked,
// high bytes escaped.
std::vector<std::string> EscapedLogLines(const std::string& raw) {
    std::vector<std::string> lines;
    for (const std::string& line : LogLines(raw)) {
        lines.push_back(EscapeLogText(line));
    }
    return lines;
}

// One golden file serves both kinds of machine. On the simulated one "sim| a" is read as "a",
// "win| b" is dropped, and a line without a prefix counts for both. A file that cannot be read
// fails the test and gives an empty list.
std::vector<std::string> ExpectedLog(const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(GoldenPath(name), std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << GoldenPath(name);
    const std::string own = OnRealSystem() ? "win| " : "sim| ";
    const std::string other = OnRealSystem() ? "sim| " : "win| ";
    for (std::string line; std::getline(in, line);) {
        // A golden file with CRLF line ends reads the same as one with LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(other, 0) == 0) {
            continue;
        }
        lines.push_back(line.rfind(own, 0) == 0 ? line.substr(own.size()) : line);
    }
    return lines;
}

void ScenarioTest::SetUp() {
    ServiceRunTest::SetUp();
    // Must be set before an export can report progress, or the calls are dropped.
    g_calls = &calls;
    for (const std::string& name : {kAgent, kConsole, kReports}) {
        Track(name);
    }
    // A failed test leaves its files and keys behind, since TearDown then skips the cleaning. This
    // call gives the next test an empty start.
    CleanMachine();
}

void ScenarioTest::TearDown() {
    // A fatal failure can leave RunWholeScenario before it unregisters the callback. With the
    // pointer cleared, a late call finds null and not a destroyed vector.
    g_calls = nullptr;
    if (!HasFailure()) {
        CleanMachine();
    }
    ServiceRunTest::TearDown();
}

// Clears the folder tree, the registry key and the queued renames. A rename left in the queue
// would upset CheckUpgraded, which compares the whole queue.
void ScenarioTest::CleanMachine() {
    machine().Remove(kScenarioRoot);
    machine().RemoveRegistryTree(os::kHkeyLocalMachine, kScenarioKey);
    machine().ClearPendingFileRenames();
}

// A missing file reads as "(none)", which no payload text equals, so the failure message shows
// that it is absent.
std::string ScenarioTest::Installed(const std::string& name) {
    return machine().ReadFile(kScenarioDest + name).value_or("(none)");
}

std::string ScenarioTest::ScenarioLog() {
    return machine().ReadFile(kScenarioDest + "ZORSetup.log").value_or("");
}

// Overwrites the sources in place, so the second call turns the same folder into version 2.
void ScenarioTest::WritePayload(int version, bool withPair) {
    const std::string v = " " + std::to_string(version);
    ASSERT_TRUE(machine().MakeDirs(kScenarioSource));
    for (const char* name : {"agent.exe", "agentnt.dll", "agent9x.dll", "reports.dll",
                             "reports.cfg", "off.dll", "console.exe"}) {
        // The content is the file's own name and version, such as "agent.exe 2", so an installed
        // copy shows which file and which version it came from.
        ASSERT_TRUE(machine().WriteFile(kScenarioSource + name, name + v));
    }
    ASSERT_TRUE(machine().WriteFile(kScenarioSource + "ZORSetup.dll",
                                    MakeVersionedPe(static_cast<uint16_t>(version), 0, 0, 7)));
    // Both INF files are written even without the pair; the script's switch decides whether they
    // are used.
    ASSERT_TRUE(machine().WriteFile(kScenarioSource + "abc.inf", kProtocolInf));
    ASSERT_TRUE(machine().WriteFile(kScenarioSource + "abcmp.inf", kMiniportInf));
    ASSERT_TRUE(machine().WriteFile(kScenarioScript, ScenarioScript(version, withPair)));
}

// The exports come in as a table, so the same scenario can run against any set of them. A fatal
// failure here ends the run early, with the product still in place.
void ScenarioTest::RunWholeScenario(const ZorExports& zor, bool withPair,
                                    const std::string& golden) {
    // A system kind of 0 counts as NT. This must be settled before the first check reads nt_.
    nt_ = IsNtFamily(zor::Run().OsKind) || zor::Run().OsKind == 0;
    uint8_t key[16];
    std::memcpy(key, LibraryAccessKey, sizeof key);
    ASSERT_EQ(zor.defineVariable("Product", "Zorvik", 0), 1);
    ASSERT_EQ(zor.registerProgress(&RecordCall, nullptr), 1);

    // Install.
    WritePayload(1, withPair);
    RunResult install;
    install.result = zor.install(kScenarioSource.c_str(), kScenarioDest.c_str(),
                                 kScenarioScript.c_str(), kKinds, &install.word, key);
    EXPECT_EQ(install.result, 1);
    EXPECT_EQ(install.word, nt_ ? NeedReboot : 0) << "the manager services ask for a restart";
    CheckInstalled(withPair);

    // Upgrade: what the old version left is removed, a plug-in's file in
    // use is replaced at the restart.
    WritePayload(2, withPair);
    ASSERT_TRUE(machine().WriteFile(kScenarioDest + "old.dll", "old"));
    // Type 1 is REG_SZ, and the length 4 takes in the terminating null of "old".
    ASSERT_TRUE(SetValue(kScenarioKey + "\\Legacy", "Mode", 1, std::string("old", 4)));
    calls.clear();
    {
        // The held file cannot be replaced at once, which sends it the way of a restart. The block
        // limits the hold to the upgrade: it has to be over before CheckUpgraded restarts and
        // expects the new file.
        const auto held = machine().Hold(kScenarioDest + "reports.dll", 0);
        ASSERT_TRUE(held);
        RunResult upgrade;
        upgrade.result = zor.upgrade(kScenarioSource.c_str(), kScenarioDest.c_str(),
                                     kScenarioScript.c_str(), kKinds, &upgrade.word, key);
        EXPECT_EQ(upgrade.result, 1);
        EXPECT_EQ(upgrade.word, NeedReboot);
    }
    CheckUpgraded(withPair);

    // Uninstall, with the uninstall-only sections.
    ASSERT_TRUE(machine().WriteFile(kScenarioDest + "agent.log", "log"));
    ASSERT_TRUE(SetValue(kScenarioKey + "\\Cache", "Last", 1, std::string("x", 2)));
    // CheckUninstalled looks at the first and last call, so those of the upgrade must be gone.
    calls.clear();
    RunResult uninstall;
    uninstall.result =
        zor.uninstall(kScenarioScript.c_str(), kScenarioDest.c_str(),
                      kKinds | ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES, &uninstall.word, key);
    EXPECT_EQ(uninstall.result, 1);
    EXPECT_EQ(uninstall.word, nt_ ? NeedReboot : 0);
    CheckUninstalled(withPair);

    EXPECT_EQ(zor.deleteVariable("Product"), 1);
    EXPECT_EQ(zor.registerProgress(nullptr, nullptr), 1);

    // The log can still be read here because the uninstall leaves it in the destination folder.
    const std::vector<std::string> actual = EscapedLogLines(ScenarioLog());
    // With the variable set, a simulated run rewrites the golden file, and the comparison below
    // then reads that same file. The lines are written without prefixes, so those meant for one
    // kind of machine need theirs put back.
    if (const char* update = std::getenv("ZORSET_UPDATE_SCENARIO_LOGS");
        update != nullptr && !OnRealSystem()) {
        std::ofstream out(GoldenPath(golden), std::ios::binary);
        // An empty last line gets its line end too, so ExpectedLog reads back the same number of
        // lines.
        for (const std::string& line : actual) {
            out << line << "\n";
        }
    }
    std::vector<std::string> expected = ExpectedLog(golden);
    // The file ends with a line end, the log with its banner's.
    ExpectSameLines(actual, expected);
}

void ScenarioTest::CheckInstalled(bool withPair) {
    for (const char* name : {"agent.exe", "reports.dll", "console.exe"}) {
        EXPECT_EQ(Installed(name), std::string(name) + " 1");
    }
    EXPECT_EQ(Installed("Reports\\reports.cfg"), "reports.cfg 1");
    EXPECT_EQ(Installed(nt_ ? "agentnt.dll" : "agent9x.dll"),
              std::string(nt_ ? "agentnt.dll" : "agent9x.dll") + " 1");
    // The other family's file was in the payload as well, so its absence shows that the section
    // was chosen by system.
    EXPECT_FALSE(machine().Exists(kScenarioDest + (nt_ ? "agent9x.dll" : "agentnt.dll")));
    EXPECT_FALSE(machine().Exists(kScenarioDest + "off.dll")) << "a disabled plug-in";
    EXPECT_EQ(GetValue(kScenarioKey + "\\Product", "Version"),
              (Value{os::kRegSz, std::string("1.0", 4)}));
    // 8080 is 0x1F90, stored with the low byte first.
    EXPECT_EQ(GetValue(kScenarioKey + "\\Product", "Port"),
              (Value{os::kRegDword, std::string("\x90\x1F\0\0", 4)}));
    if (nt_) {
        for (const std::string& name : {kAgent, kReports, kConsole}) {
            EXPECT_TRUE(ServiceExists(name)) << name;
        }
        const auto image = GetValue(ServiceKey(kAgent), "ImagePath");
        ASSERT_TRUE(image);
        // The stored text carries a terminating null, so it is cut there before the comparison.
        // The quotes come from the script's ImagePath line.
        EXPECT_EQ(image->data.substr(0, image->data.find('\0')),
                  "\"" + kScenarioDest + "agent.exe\"");
        EXPECT_FALSE(KeyExists(kScenarioKey + "\\RunServices"));
    } else {
        // On 9x the agent starts from a registry value, not a service, and the value's data
        // includes its terminating null.
        EXPECT_EQ(GetValue(kScenarioKey + "\\RunServices", kAgent.c_str()),
                  (Value{os::kRegSz, kScenarioDest + "agent.exe" + std::string(1, '\0')}));
    }
    if (withPair) {
        // This reads the simulated machine's network configuration, so a run with the pair needs
        // that machine.
        EXPECT_EQ(sim()->netConfig.components.count(u"abc_filter"), 1u);
    }
    // Progress: the start, then one step per record.
    ASSERT_FALSE(calls.empty());
    // NT: six files (two more with the pair's lines), a key, three services;
    // 9x: six files and two keys (the agent's service section among them).
    const int records = nt_ ? 6 + (withPair ? 2 : 0) + 1 + 3 : 6 + 2;
    // On NT without the pair there are 10 records and so 11 calls, from "10 0 Installation start"
    // to "10 10 Creating service: Operation 10/10." With the pair there are 12 records, on 9x 8.
    const std::string total = std::to_string(records);
    EXPECT_EQ(calls.front(), total + " 0 Installation start");
    EXPECT_EQ(calls.size(), static_cast<size_t>(records) + 1);
    EXPECT_EQ(calls.back(), total + " " + total + " " +
                                (nt_ ? "Creating service" : "Creating registry key") +
                                ": Operation " + total + "/" + total + ".\n");
}

// Checks the state before the restart, restarts, then checks the file that was in use. The
// uninstall relies on that restart having happened.
void ScenarioTest::CheckUpgraded(bool withPair) {
    for (const char* name : {"agent.exe", "console.exe"}) {
        EXPECT_EQ(Installed(name), std::string(name) + " 2");
    }
    EXPECT_EQ(Installed("reports.dll"), "reports.dll 1") << "in use: replaced at the restart";
    EXPECT_FALSE(machine().Exists(kScenarioDest + "old.dll"));
    EXPECT_FALSE(KeyExists(kScenarioKey + "\\Legacy"));
    EXPECT_EQ(GetValue(kScenarioKey + "\\Product", "Version"),
              (Value{os::kRegSz, std::string("2.0", 4)}));
    if (nt_) {
        const auto display = GetValue(ServiceKey(kAgent), "DisplayName");
        ASSERT_TRUE(display);
        EXPECT_EQ(display->data.substr(0, display->data.find('\0')), "Zorvik Agent 2");
        const std::string temp = "\\??\\" + kScenarioDest + "Temp";
        // The queue holds pairs of source and target. The "!" lets the move replace an existing
        // file, and an empty target means deletion. The file's move must come before the deletion
        // of Temp, since a directory can be removed only once it is empty.
        EXPECT_EQ(
            machine().PendingFileRenames(),
            (std::vector<std::string>{temp + "\\reports.dll",
                                      "!\\??\\" + kScenarioDest + "reports.dll", temp + "\\", ""}));
    } else {
        const auto wininit = machine().ReadFile(WindowsDir() + "\\WININIT.INI");
        ASSERT_TRUE(wininit);
        EXPECT_NE(wininit->find("[rename]"), std::string::npos) << *wininit;
    }
    (void)withPair;
    // Carries out the queued renames, so the checks of the queue have to stand above it.
    EXPECT_TRUE(machine().Restart());
    EXPECT_EQ(Installed("reports.dll"), "reports.dll 2");
    // WININIT.INI's renames cannot remove a directory: on the 9x family
    // the emptied Temp directory stays.
    EXPECT_EQ(machine().List(kScenarioDest + "Temp"), std::vector<std::string>{});
    EXPECT_EQ(machine().Exists(kScenarioDest + "Temp"), !nt_);
    EXPECT_TRUE(machine().PendingFileRenames().empty());
}

void ScenarioTest::CheckUninstalled(bool withPair) {
    const std::vector<std::string> left = nt_ ? std::vector<std::string>{"ZORSetup.log"}
                                              : std::vector<std::string>{"Temp", "ZORSetup.log"};
    // Comparing the whole listing catches any file left by the three operations, the planted
    // agent.log included.
    EXPECT_EQ(machine().List(kScenarioDest), left);
    EXPECT_FALSE(KeyExists(kScenarioKey + "\\Product"));
    EXPECT_FALSE(KeyExists(kScenarioKey + "\\Cache"));
    EXPECT_FALSE(KeyExists(kScenarioKey + "\\RunServices"));
    for (const std::string& name : {kAgent, kReports, kConsole}) {
        EXPECT_FALSE(ServiceExists(name)) << name;
    }
    if (withPair) {
        EXPECT_EQ(sim()->netConfig.components.count(u"abc_filter"), 0u);
    }
    ASSERT_FALSE(calls.empty());
    // Cuts off the total up to the first space, so "12 0 Installation start" is compared as " 0
    // Installation start" and the number of uninstall records stays open.
    EXPECT_EQ(calls.front().substr(calls.front().find(' ')), " 0 Installation start");
    // Unlike the install, the uninstall has to end with a file deletion.
    EXPECT_NE(calls.back().find("Deleting file: Operation"), std::string::npos);
}

}  // namespace zor::test
