// A script read on a machine of the 9x family: comment lines come back from
// the reader and end their section, and service sections are registry
// sections.
#include <cstring>
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/sim/sim_machine.h"
#include "support/script_loading.h"
#include "support/test_env.h"
#include "zorset.h"

namespace zor::test {
namespace {

// Each section is there to be taken or passed over on Windows 98. Console=0 keeps its service
// section out, the ME section is for another system, and the two comment lines cut their sections:
// MANAGER_Agent_9X before its first entry, MANAGER_Agent_98 after a_98.exe. An install is left
// with three files and three keys; tmp.log and HKLM\Temp join them once temporary entries are
// deleted.
const char kScript[] =
    "[MANAGERS]\r\nAgent=1\r\nConsole=0\r\n"
    "[MANAGER_Agent_9X]\r\n; nothing of this section is read\r\nhidden.exe=hidden.exe\r\n"
    "[MANAGER_Agent_98]\r\na_98.exe=a_98.exe\r\n; the rest is hidden\r\nlate.exe=late.exe\r\n"
    "[MANAGER_Agent_COMMON]\r\na_c.exe=a_c.exe\r\n"
    "[SERVICE_ENTRY_Agent_9X]\r\nKEY=HKLM\\Services\\Agent\r\nImagePath=@REG_SZ@agent.exe\r\n"
    "[MANAGER_PLUGINS_Agent]\r\nReports=1\r\n"
    "[PLUGIN_Reports_32]\r\nr.dll=r.dll\r\n"
    "[SERVICE_ENTRY_Reports_COMMON]\r\nKEY=HKLM\\Services\\Reports\r\n"
    "[SERVICE_ENTRY_Console_9X]\r\nKEY=HKLM\\Services\\Console\r\n"
    "[REGISTRY_ENTRIES_COMMON]\r\nKEY=HKLM\\Global\r\n"
    "[UNINSTALL_REGISTRY_ENTRIES_9X]\r\nKEY=HKLM\\Temp\r\n"
    "[UNINSTALL_FILES_ME]\r\nme.log=me.log\r\n"
    "[UNINSTALL_FILES_98]\r\ntmp.log=tmp.log\r\n";

class ScriptReading9xTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        sim()->os.platformId = os::kVerPlatformWin32Windows;
        sim()->os.major = 4;
        sim()->os.minor = 10;
        // The system is set twice, in the simulated machine's version and in the run state. The
        // section reader's cut at a comment line follows OsKind: the last test changes that alone
        // and gets another count.
        zor::Run().OsKind = kOs98;
        std::strcpy(zor::Run().DestPath, "C:\\P\\");
        path_ = Scratch() + "setup.ini";
        // A fatal failure in SetUp keeps the test body from running, so no test reads a script
        // that was not written.
        ASSERT_TRUE(machine().WriteFile(path_, kScript));
    }
    std::string path_;
};

TEST_F(ScriptReading9xTest, ServiceSectionsBecomeKeysInRecordOrder) {
    // The registry and the service gate are both open because a service section needs the two of
    // them here; the next test closes one at a time.
    zor::Run().SetupFlags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                            ZORSETUP_EXECUTE_REGISTRY_OPERATIONS |
                            ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS;
    const LoadedScript s = CountAndLoad(path_);
    ASSERT_EQ(s.loaded, 1);
    std::vector<std::string> files, keys;
    for (int32_t i = 0; i < s.set.fileCount; ++i) {
        // Name and owner are joined so that one comparison checks the order and the owner
        // together.
        files.push_back(std::string(s.set.files[i].SourceName) + "@" + s.set.files[i].OwnerName);
    }
    for (int32_t i = 0; i < s.set.keyCount; ++i) {
        keys.push_back(s.set.keys[i].keyPath);
    }
    EXPECT_EQ(files,
              (std::vector<std::string>{"a_98.exe@Agent", "a_c.exe@Agent", "r.dll@Reports"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"HKLM\\Services\\Agent", "HKLM\\Services\\Reports",
                                              "HKLM\\Global"}));
    // ImagePath is the one field; the KEY line opens the record and is not counted.
    EXPECT_EQ(s.set.keys[0].fieldCount, 1);
    // The service sections were turned into keys, so no service record may be counted or loaded as
    // well.
    EXPECT_EQ(s.services, 0);
    EXPECT_TRUE(s.set.services.empty());

    // An uninstall that removes the temporary entries reads them last.
    zor::Run().SetupFlags |= ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES;
    const LoadedScript u = CountAndLoad(path_, 1);
    ASSERT_EQ(u.loaded, 1);
    // The three files and three keys of the install keep indexes 0 to 2, which puts the temporary
    // ones at index 3.
    ASSERT_EQ(u.set.fileCount, 4);
    ASSERT_EQ(u.set.keyCount, 4);
    EXPECT_STREQ(u.set.files[3].SourceName, "tmp.log");
    // The section of tmp.log names no manager or plug-in, so the owner is the empty string.
    EXPECT_STREQ(u.set.files[3].OwnerName, "");
    EXPECT_STREQ(u.set.keys[3].keyPath, "HKLM\\Temp");
}

// Counting and loading ask different gates about a service section, and a load that disagrees with
// its count is refused. The 3 keys are those of Agent, Reports and HKLM\Global.
TEST_F(ScriptReading9xTest, ServiceSectionsUnderOnlyOneGateAreRefused) {
    struct Row {
        uint32_t flags;
        int32_t keys;  // counted
        int32_t loaded;
    };
    const Row rows[] = {
        // Counted under the registry gate but not loaded without the service gate.
        {ZORSETUP_EXECUTE_REGISTRY_OPERATIONS, 3, 0},
        // Loaded under the service gate but never counted without the registry gate.
        {ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS, 0, 0},
        {ZORSETUP_EXECUTE_REGISTRY_OPERATIONS | ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS, 3, 1},
    };
    for (const Row& r : rows) {
        zor::Run().SetupFlags = r.flags;
        const LoadedScript s = CountAndLoad(path_);
        EXPECT_EQ(s.counted, 1) << r.flags;
        EXPECT_EQ(s.keys, r.keys) << r.flags;
        EXPECT_EQ(s.loaded, r.loaded) << r.flags;
        // This must hold for a refused load too: a keyCount above the size of the array would send
        // its reader past the end.
        EXPECT_LE(s.set.keyCount, static_cast<int32_t>(s.set.keys.size())) << r.flags;
    }
}

TEST_F(ScriptReading9xTest, ACommentFirstSectionCountsNothing) {
    EXPECT_EQ(CountSectionEntries(path_.c_str(), "MANAGER_Agent_9X", ""), 0);
    EXPECT_EQ(CountSectionEntries(path_.c_str(), "MANAGER_Agent_98", ""), 1);
    zor::Run().OsKind = kOsNt6x64;  // the same text, not cut on the NT family
    // Three, because the comment line itself counts as an entry here, between a_98.exe and
    // late.exe.
    EXPECT_EQ(CountSectionEntries(path_.c_str(), "MANAGER_Agent_98", ""), 3);
}

}  // namespace
}  // namespace zor::test
