// Counting and loading a whole script: section names, variants, gates,
// owners and the agreement of the two passes.
#include <cstring>
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "script/section_names.h"
#include "support/script_loading.h"
#include "support/test_env.h"
#include "zorset.h"

namespace zor::test {
namespace {

// The gates for the three kinds of record: files, registry keys and services. A kind whose bit is
// missing from SetupFlags gives no records, so tests that look at all three start from this mask.
constexpr uint32_t kAllKinds = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                               ZORSETUP_EXECUTE_REGISTRY_OPERATIONS |
                               ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS;

// Each variant section holds one entry of its own, so a record in the result shows which section
// it was read from. Console and the plug-in Off are set to 0 and must add nothing, though both
// have sections. The lower-case [manager_agent_common] must still be found. In HKLM\A the line
// "Key=" is a value and not a new key, because only upper-case "KEY=" opens one: A therefore has
// two fields, v and Key.
const char kScript[] =
    "[MANAGERS]\r\nAgent=1\r\nConsole=0\r\nServer=1\r\n"
    "[MANAGER_Agent_NT]\r\na_nt.exe=a_nt.exe\r\n"
    "[MANAGER_Agent_32]\r\na_32.exe=a_32.exe\r\n"
    "[MANAGER_Agent_64]\r\na_64.exe=a_64.exe\r\n"
    "[MANAGER_Agent_XP]\r\na_xp.exe=a_xp.exe\r\n"
    "[MANAGER_Agent_XP64]\r\na_xp64.exe=a_xp64.exe\r\n"
    "[MANAGER_Agent_VISTA64]\r\na_v.exe=a_v.exe\r\n"
    "[manager_agent_common]\r\na_c.exe=a_c.exe\r\n"
    "[SERVICE_ENTRY_Agent_NT]\r\nStart=2\r\nImagePath=%InstallPath%agent.exe\r\n"
    "[MANAGER_PLUGINS_Agent]\r\nReports=1\r\nOff=0\r\n"
    "[PLUGIN_Reports_COMMON]\r\nr.dll=r.dll\r\n"
    "[PLUGIN_Off_COMMON]\r\noff.dll=off.dll\r\n"
    "[SERVICE_ENTRY_Reports_64]\r\nImagePath=%InstallPath%reports.exe\r\n"
    "[MANAGER_Console_COMMON]\r\nc.exe=c.exe\r\n"
    "[SERVICE_ENTRY_Console_NT]\r\nImagePath=%InstallPath%console.exe\r\n"
    "[MANAGER_Server_COMMON]\r\ns.exe=s.exe\r\n"
    "[REGISTRY_ENTRIES_COMMON]\r\nKEY=HKLM\\A\r\nv=@REG_SZ@1\r\nKey=@REG_SZ@2\r\nKEY=HKLM\\B\r\n"
    "[REGISTRY_ENTRIES_NT]\r\nKEY=HKLM\\N\r\n"
    "[UNINSTALL_REGISTRY_ENTRIES_COMMON]\r\nKEY=HKLM\\U\r\n"
    "[UNINSTALL_FILES_COMMON]\r\ntmp.log=tmp.log\r\n"
    "[UPGRADE_DELETE_REGISTRY_ENTRIES_COMMON]\r\nKEY=HKLM\\Old\r\n"
    "[UPGRADE_DELETE_FILES_COMMON]\r\nold.exe=old.exe\r\n";

// Flattens each file record to source name, "@", owner and the IsManagerFile digit, so one vector
// comparison checks order, owner and kind together. A manager's file reads "a_nt.exe@Agent1", a
// plug-in's "r.dll@Reports0", and a file without an owner "tmp.log@0".
std::vector<std::string> Files(const RecordSet& s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.fileCount; ++i) {
        out.push_back(std::string(s.files[i].SourceName) + "@" + s.files[i].OwnerName +
                      std::to_string(s.files[i].IsManagerFile));
    }
    return out;
}

// Each key as its path and its number of values: "HKLM\A/2" is a key with two values, "HKLM\B/0"
// one with none.
std::vector<std::string> Keys(const RecordSet& s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.keyCount; ++i) {
        out.push_back(std::string(s.keys[i].keyPath) + "/" + std::to_string(s.keys[i].fieldCount));
    }
    return out;
}

std::vector<std::string> Services(const RecordSet& s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.serviceCount; ++i) {
        out.push_back(s.services[i].SrvName);
    }
    return out;
}

// Every test works on the process-wide state behind zor::Run(), which counting and loading read
// and which loading fills with manager names. SetUp puts the system kind and the gates back to
// known values before each test. A test that loops over kinds or flags has to set them itself
// before each Load.
class ScriptReadingTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        zor::Run().OsKind = kOsNt6x64;
        zor::Run().SetupFlags = kAllKinds;
        std::strcpy(zor::Run().DestPath, "C:\\P\\");
        path_ = Scratch() + "setup.ini";
    }
    // Writes the script over the one test file, then counts and loads it, so a later
    // CountAndLoad(path_) sees the last script given here. The write is checked with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    LoadedScript Load(const std::string& script, int32_t uninstall = 0, int32_t pass = kMainPass) {
        EXPECT_TRUE(machine().WriteFile(path_, script));
        return CountAndLoad(path_, uninstall, pass);
    }
    std::string path_;
};

TEST_F(ScriptReadingTest, RecordsFollowManagersPluginsAndVariantsInOrder) {
    const LoadedScript s = Load(kScript);
    ASSERT_EQ(s.counted, 1);
    ASSERT_EQ(s.loaded, 1);
    // On 64-bit NT 6 the Agent's sections are taken as NT, 64, VISTA64, COMMON, so a_32, a_xp and
    // a_xp64 are left out. Its plug-in's file follows its own files and comes before the next
    // manager's.
    EXPECT_EQ(Files(s.set),
              (std::vector<std::string>{"a_nt.exe@Agent1", "a_64.exe@Agent1", "a_v.exe@Agent1",
                                        "a_c.exe@Agent1", "r.dll@Reports0", "s.exe@Server1"}));
    EXPECT_EQ(Services(s.set), (std::vector<std::string>{"Agent", "Reports"}));
    // The order is that of the variants, not of the script: HKLM\N comes first although its NT
    // section is written after the COMMON one.
    EXPECT_EQ(Keys(s.set), (std::vector<std::string>{"HKLM\\N/0", "HKLM\\A/2", "HKLM\\B/0"}));
    // The names keep every line of the manager list, Console=0 too, while plug-ins are not among
    // them.
    EXPECT_EQ(zor::Run().ManagerNames, (std::vector<std::string>{"Agent", "Console", "Server"}));
}

TEST_F(ScriptReadingTest, UninstallAndUpgradeReadTheirOwnSections) {
    zor::Run().SetupFlags = kAllKinds | ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES;
    LoadedScript s = Load(kScript, 1);
    ASSERT_EQ(s.loaded, 1);
    // The uninstall sections come after the ordinary ones: six files as in an install, then
    // tmp.log as the seventh.
    EXPECT_EQ(Files(s.set).back(), "tmp.log@0");
    EXPECT_EQ(Keys(s.set).back(), "HKLM\\U/0");
    EXPECT_EQ(s.set.fileCount, 7);
    // An install does not read them, whatever the flag; nor does an
    // uninstall without the flag.
    s = Load(kScript, 0);
    EXPECT_EQ(s.set.fileCount, 6);
    zor::Run().SetupFlags = kAllKinds;
    s = Load(kScript, 1);
    ASSERT_EQ(s.loaded, 1);
    EXPECT_EQ(s.set.fileCount, 6);
    EXPECT_EQ(Keys(s.set).back(), "HKLM\\B/0");
    // The upgrade's deletion sections, into a set of their own; the names
    // are left alone.
    zor::Run().ManagerNames.clear();
    // The script on disk is still kScript from the last Load. Only the pass differs, and it yields
    // no services even though the service gate is open.
    s = CountAndLoad(path_, 0, kAlternatePass);
    ASSERT_EQ(s.loaded, 1);
    EXPECT_EQ(Files(s.set), std::vector<std::string>{"old.exe@0"});
    EXPECT_EQ(Keys(s.set), std::vector<std::string>{"HKLM\\Old/0"});
    EXPECT_TRUE(Services(s.set).empty());
    EXPECT_TRUE(zor::Run().ManagerNames.empty());
}

// Files come from the general variant to the particular: NT, then 32 or 64, then the system's own,
// and COMMON last. 32-bit NT 6 has no variant of its own here and shares XP's, while its 64-bit
// form reads VISTA64 instead of XP64.
TEST_F(ScriptReadingTest, EachSystemReadsItsFourVariants) {
    struct Row {
        int32_t kind;
        std::vector<std::string> agentFiles;
    };
    const Row rows[] = {
        {kOsXp, {"a_nt.exe", "a_32.exe", "a_xp.exe", "a_c.exe"}},
        {kOsNt6, {"a_nt.exe", "a_32.exe", "a_xp.exe", "a_c.exe"}},
        {kOsXp64, {"a_nt.exe", "a_64.exe", "a_xp64.exe", "a_c.exe"}},
        {kOsNt6x64, {"a_nt.exe", "a_64.exe", "a_v.exe", "a_c.exe"}},
    };
    for (const Row& r : rows) {
        zor::Run().OsKind = r.kind;
        const LoadedScript s = Load(kScript);
        ASSERT_EQ(s.loaded, 1) << r.kind;
        std::vector<std::string> agent;
        for (int32_t i = 0; i < s.set.fileCount; ++i) {
            // Reports and Server have only COMMON sections for files, the same on every system, so
            // only the Agent's files tell the rows apart.
            if (std::strcmp(s.set.files[i].OwnerName, "Agent") == 0) {
                agent.push_back(s.set.files[i].SourceName);
            }
        }
        EXPECT_EQ(agent, r.agentFiles) << r.kind;
    }
}

TEST_F(ScriptReadingTest, GatesSkipTheirKindInBothPasses) {
    struct Row {
        uint32_t flags;
        int32_t files, keys, services;
    };
    const Row rows[] = {
        {kAllKinds, 6, 3, 2},
        {ZORSETUP_EXECUTE_COPYFILES_OPERATIONS, 6, 0, 0},
        {ZORSETUP_EXECUTE_REGISTRY_OPERATIONS, 0, 3, 0},
        {ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS, 0, 0, 2},
        {0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        zor::Run().SetupFlags = r.flags;
        const LoadedScript s = Load(kScript);
        // A closed gate is not a failure: with no flags at all the script still loads, as an empty
        // set.
        ASSERT_EQ(s.loaded, 1) << r.flags;
        EXPECT_EQ(s.set.fileCount, r.files) << r.flags;
        EXPECT_EQ(s.set.keyCount, r.keys) << r.flags;
        EXPECT_EQ(s.set.serviceCount, r.services) << r.flags;
    }
}

TEST_F(ScriptReadingTest, ScriptsThatCountOrLoadBadlyAreRefused) {
    struct Row {
        const char* what;
        std::string script;
        // The two results are apart because counting is the more lenient pass. A line such as "=x"
        // is counted as one file and refused only by the load, and services are counted by their
        // ImagePath lines, so two in one section count as 2 before the load refuses them.
        int32_t counted, loaded;
        int32_t files, keys, services;  // the counts
    };
    const std::string longName(250, 'm');
    const Row rows[] = {
        {"manager without sections", "[MANAGERS]\r\nAgent=1\r\n", 1, 1, 0, 0, 0},
        {"same manager twice", "[MANAGERS]\r\nA=1\r\nA=1\r\n[MANAGER_A_COMMON]\r\nx=x\r\n", 1, 1, 2,
         0, 0},
        {"plug-in list without =", "[MANAGERS]\r\nA=1\r\n[MANAGER_PLUGINS_A]\r\nP\r\n", 0, 0, 0, 0,
         0},
        {"manager list without =",
         "[MANAGERS]\r\nA=1\r\nB\r\n[MANAGER_A_COMMON]\r\nx=x\r\n"
         "[REGISTRY_ENTRIES_NT]\r\nKEY=K\r\n",
         1, 1, 0, 1, 0},
        {"value not exactly 1",
         "[MANAGERS]\r\nA= 1\r\nB=11\r\n[MANAGER_A_COMMON]\r\nx=x\r\n[MANAGER_B_COMMON]\r\ny=y\r\n",
         1, 1, 1, 0, 0},  // the reader trims " 1" to "1"
        {"service without ImagePath", "[MANAGERS]\r\nA=1\r\n[SERVICE_ENTRY_A_NT]\r\nStart=2\r\n", 1,
         0, 0, 0, 0},
        {"service with two ImagePath lines",
         "[MANAGERS]\r\nA=1\r\n[SERVICE_ENTRY_A_NT]\r\nImagePath=%InstallPath%a\r\n"
         "ImagePath=%InstallPath%b\r\n",
         1, 0, 0, 0, 2},
        {"bad file line", "[MANAGERS]\r\nA=1\r\n[MANAGER_A_NT]\r\n=x\r\n", 1, 0, 1, 0, 0},
        {"bad key line", "[REGISTRY_ENTRIES_COMMON]\r\nKEY=K\r\nv=@REG_SZ\r\n", 1, 0, 0, 1, 0},
        {"name too long for a section", "[MANAGERS]\r\n" + longName + "=1\r\n", 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        const LoadedScript s = Load(r.script);
        EXPECT_EQ(s.counted, r.counted) << r.what;
        EXPECT_EQ(s.loaded, r.loaded) << r.what;
        // These are the counting pass's numbers, compared even where the load is refused. A
        // manager listed twice counts its file twice, and a bad manager list drops the managers'
        // files but leaves the registry key counted.
        EXPECT_EQ(s.files, r.files) << r.what;
        EXPECT_EQ(s.keys, r.keys) << r.what;
        EXPECT_EQ(s.services, r.services) << r.what;
    }
}

// The longest section name a component makes ("SERVICE_ENTRY_<name>_" and
// the longest suffix) is 254 characters at most: one more and the script is
// refused, never read under a cut name.
TEST_F(ScriptReadingTest, SectionNamesUpToTheBufferAreReadAndLongerOnesRefused) {
    size_t longest = 0;
    for (const std::string& suffix : SectionSuffixes()) {
        longest = suffix.size() > longest ? suffix.size() : longest;
    }
    // "SERVICE_ENTRY__" is 15 characters, its second underscore being the one before the suffix.
    // With a longest suffix of seven, as VISTA64 is, a name may have 254 - 15 - 7 = 232
    // characters.
    const size_t fits = 254 - std::string("SERVICE_ENTRY__").size() - longest;
    for (const size_t n : {fits, fits + 1}) {
        const std::string name(n, 'm');
        // The script has no service section, and the MANAGER_ name would still fit with one
        // character more. The refusal therefore comes from the longest name that could be made,
        // whether or not the script has that section.
        const LoadedScript s = Load("[MANAGERS]\r\n" + name + "=1\r\n[MANAGER_" + name +
                                    "_COMMON]\r\nx.dll=x.dll\r\n");
        EXPECT_EQ(s.counted, n == fits ? 1 : 0) << n;
        EXPECT_EQ(s.loaded, n == fits ? 1 : 0) << n;
        if (n == fits) {
            EXPECT_EQ(s.files, 1);
            // the owner held as its field holds it
            EXPECT_EQ(Files(s.set), std::vector<std::string>{"x.dll@" + name.substr(0, 99) + "1"});
        }
    }
}

TEST_F(ScriptReadingTest, ServiceNamesComeFromTheSectionName) {
    const LoadedScript s = Load(
        "[MANAGERS]\r\nNet_Agent=1\r\n"
        "[SERVICE_ENTRY_Net_Agent_VISTA64]\r\nImagePath=%InstallPath%n.exe\r\n");
    ASSERT_EQ(s.loaded, 1);
    // The manager's section is found by its full name, Net_Agent, but the service is called by
    // what stands between "SERVICE_ENTRY_" and the next underscore. Managers whose names agree up
    // to their first underscore thus give the same service name.
    EXPECT_EQ(Services(s.set), std::vector<std::string>{"Net"});
}

TEST_F(ScriptReadingTest, ScriptChangedSinceTheNamesWereSizedIsRefused) {
    ASSERT_TRUE(machine().WriteFile(path_, kScript));
    LoadedScript s = CountAndLoad(path_);
    ASSERT_EQ(s.loaded, 1);
    // One name fewer held than the script lists, two against three, is what a manager added
    // between the two passes would look like. The load must refuse it and not go past the names it
    // has.
    zor::Run().ManagerNames.pop_back();
    EXPECT_EQ(GetIniFileData(path_.c_str(), &s.set, 0, kMainPass), 0);
    EXPECT_EQ(GetIniFileData((Scratch() + "none.ini").c_str(), &s.set, 0, kMainPass), 0);
    // Left unset on purpose of the calls below: only the return values are checked, never these
    // counts.
    int32_t f, k, v;
    EXPECT_EQ(
        GetNumFileKeySrvStoredInIni((Scratch() + "none.ini").c_str(), 0, &f, &k, &v, kMainPass), 0);
    EXPECT_EQ(GetNumFileKeySrvStoredInIni(path_.c_str(), 0, nullptr, &k, &v, kMainPass), 0);
}

TEST_F(ScriptReadingTest, LargeSectionsAreReadWhole) {
    // The 500 lines come to nearly 12,000 characters, so a section read through a small fixed
    // buffer would lose its tail. The last record is checked as well as the count.
    std::string script = "[MANAGERS]\r\nA=1\r\n[MANAGER_A_COMMON]\r\n";
    for (int i = 0; i < 500; ++i) {
        script += "file" + std::to_string(i) + ".dll=file" + std::to_string(i) + ".dll\r\n";
    }
    const LoadedScript s = Load(script);
    ASSERT_EQ(s.loaded, 1);
    ASSERT_EQ(s.set.fileCount, 500);
    EXPECT_STREQ(s.set.files[499].DestName, "file499.dll");
    EXPECT_EQ(CountSectionEntries(path_.c_str(), "MANAGER_A_COMMON", ""), 500);
    // Given an entry's name, the answer is the number of lines with that name, here one of the
    // 500.
    EXPECT_EQ(CountSectionEntries(path_.c_str(), "MANAGER_A_COMMON", "file7.dll"), 1);
    EXPECT_EQ(CountSectionEntries(path_.c_str(), "MANAGERS", ""), 1);  // after a large one
    EXPECT_EQ(CountSectionEntries(path_.c_str(), "", ""), -1);
    // A question that cannot be asked answers -1, which a caller can tell from a count of zero.
    EXPECT_EQ(CountSectionEntries(path_.c_str(), "MANAGERS", nullptr), -1);
}

}  // namespace
}  // namespace zor::test
