// Operation runs on the simulated machine: systems the driver refuses, and
// the result word when steps fail under injected faults.
#include <cstring>
#include <string>

#include "api/access.h"
#include "base/runstate.h"
#include "platform/sim/sim_machine.h"
#include "support/registry_fixture.h"
#include "support/run_log.h"
#include "zorset.h"

namespace zor::test {
namespace {

constexpr uint32_t kFilesAndKeys =
    ZORSETUP_EXECUTE_COPYFILES_OPERATIONS | ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;

// Each test writes a script, runs a whole operation through the public ZOR_ functions, and checks
// three things: the returned result, the result word and the traces left in the log, the registry
// or the files. Simulated system settings and injected faults decide where a run fails.
class OperationsSimTest : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // Copies exactly the 16 bytes of key_, which every call then passes as its last argument.
        std::memcpy(key_, LibraryAccessKey, sizeof key_);
        src_ = Scratch() + "src\\";
        dest_ = Scratch() + "dest\\";
        ini_ = Scratch() + "setup.ini";
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().MakeDirs(dest_));
    }
    void Script(const std::string& text) { ASSERT_TRUE(machine().WriteFile(ini_, text)); }
    // A missing log reads as empty text, so a search for an expected line fails normally instead
    // of stopping the test.
    std::string Log() { return machine().ReadFile(dest_ + "ZORSetup.log").value_or(""); }

    uint8_t key_[16];
    std::string src_, dest_, ini_;
    // A value no test expects, so an operation that leaves the word unwritten is noticed.
    int32_t word_ = 12345;
};

TEST_F(OperationsSimTest, SystemsOutsideTheKnownKindsAreRefused) {
    Script("[MANAGERS]\r\n");
    struct Row {
        os::DWORD major, minor;
        int32_t result, word;
    };
    // Both refused versions end with 0 and -17. Version 6.3 is accepted: the script names no
    // managers, so the run succeeds and the word says NoEntries.
    const Row rows[] = {{10, 0, 0, -17}, {5, 3, 0, -17}, {6, 3, 1, NoEntries}};
    for (const Row& r : rows) {
        sim()->os.major = r.major;
        sim()->os.minor = r.minor;
        // Texts of the previous row would upset the exact count of four below.
        ClearDebugTexts();
        EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(),
                              ZORSETUP_SHOWOUTPUTDEBUGSTRING, &word_, key_),
                  r.result)
            << r.major << "." << r.minor;
        EXPECT_EQ(word_, r.word);
        if (r.result == 0) {
            // Must be fatal, because the next line reads the fourth text by its index.
            ASSERT_EQ(debugTexts().size(), 4u);
            EXPECT_EQ(debugTexts()[3], "InstallUninstallUpgrade: OS not recognized");
            // The refusal comes before the log is created, so the debug output is the only place
            // where it is told.
            EXPECT_FALSE(machine().Exists(dest_ + "ZORSetup.log"));
        }
    }
}

// Wine keeps no read-only attribute on directories: the simulated machine
// shows the refusal of a read-only source directory.
TEST_F(OperationsSimTest, AReadOnlySourceDirectoryIsRefused) {
    Script("[MANAGERS]\r\n");
    ASSERT_TRUE(machine().SetReadOnly(src_, true));
    EXPECT_EQ(ZOR_Upgrade(src_.c_str(), dest_.c_str(), ini_.c_str(), ZORSETUP_SHOWOUTPUTDEBUGSTRING,
                          &word_, key_),
              0);
    EXPECT_EQ(word_, -11);
    // The full list is compared, which shows that the run stops at the source path and goes no
    // further.
    EXPECT_EQ(debugTexts(), (std::vector<std::string>{
                                "InstallUninstallUpgrade: Preconditions Ini",
                                "InstallUninstallUpgrade: Can\xB4t access to source path"}));
}

// A warning bit set after a failed step leaves the stored code as it is:
// or-ed into -6 it would read as -5.
TEST_F(OperationsSimTest, ALaterRebootBitKeepsTheStoredErrorCode) {
    Script(
        "[MANAGERS]\r\nAgent=1\r\n"
        "[MANAGER_Agent_COMMON]\r\nagent.dll=agent.dll\r\n"
        "[REGISTRY_ENTRIES_COMMON]\r\nKEY=" +
        FullPath("Agent") + "\r\nv=@REG_SZ@1\r\n");
    // The length 2 takes in the terminating zero, which belongs to the stored data of a REG_SZ
    // value.
    ASSERT_TRUE(SetValue(TestKey() + "\\Agent", "v", 1, std::string("1", 2)));
    ASSERT_TRUE(machine().WriteFile(dest_ + "agent.dll", "in use"));
    // Share mode 0 keeps the file from being deleted, so its removal has to wait for a restart.
    // The handle must live until the uninstallation is over, hence the named variable.
    const auto held = machine().Hold(dest_ + "agent.dll", 0);
    ASSERT_TRUE(held);
    faults().Fail("RegDeleteValueA", 5, "v");
    EXPECT_EQ(ZOR_Uninstall(ini_.c_str(), dest_.c_str(), kFilesAndKeys, &word_, key_), 0);
    // In two's complement -6 ends in the bits 1010; with the lowest bit set they become 1011,
    // which is -5. The code must come out unchanged.
    EXPECT_EQ(word_, -6);
    // Pending renames are stored in pairs of source and target, and an empty target means deletion
    // at the next start.
    EXPECT_EQ(machine().PendingFileRenames(),
              (std::vector<std::string>{"\\??\\" + dest_ + "agent.dll", ""}))
        << "the deletion was still scheduled";
    EXPECT_NE(Log().find("******ERROR: Error Code=\"-6\" Error description=\"Couldn\xB4t uninstall "
                         "registry entries.\"******"),
              std::string::npos);
}

// The removals of an upgrade's deletion sections, before the upgrade steps
// or after them (bit 26): a failure of either side fails the upgrade.
TEST_F(OperationsSimTest, FailedRemovalsOrAFailedUpgradeFailTheUpgrade) {
    // The script gives each part its own trace: the upgrade writes the key New, the deletion
    // sections remove the key Old and the file old.dll.
    Script("[REGISTRY_ENTRIES_COMMON]\r\nKEY=" + FullPath("New") +
           "\r\nn=@REG_SZ@1\r\n"
           "[UPGRADE_DELETE_REGISTRY_ENTRIES_COMMON]\r\nKEY=" +
           FullPath("Old") +
           "\r\nold=@REG_SZ@x\r\n"
           "[UPGRADE_DELETE_FILES_COMMON]\r\nold.dll=old.dll\r\n");
    constexpr uint32_t kAfter = ZORSETUP_ALTERNATE_OPERATIONS_AFTER_UPGRADE;
    struct Row {
        const char* what;
        uint32_t flags;
        bool keysFail, filesFail, upgradeFails;
        int32_t result, word;
        bool newKeyWritten;
    };
    // The word names the side that failed: -6 for keys, -4 for files, -9 for the upgrade itself.
    // Failed removals before the upgrade do not stop it while the file bit is set, but with the
    // registry bit alone they do, so New is not written. When both sides fail, the upgrade's -9 is
    // not replaced by the later -6.
    const Row rows[] = {
        {"all well", kFilesAndKeys, false, false, false, 1, 0, true},
        {"keys fail before, the upgrade goes on", kFilesAndKeys, true, false, false, 0, -6, true},
        {"files fail before, keys are not removed", kFilesAndKeys, false, true, false, 0, -4, true},
        {"without the file step, failed removals end the upgrade",
         ZORSETUP_EXECUTE_REGISTRY_OPERATIONS, true, false, false, 0, -6, false},
        {"keys fail after", kFilesAndKeys | kAfter, true, false, false, 0, -6, true},
        {"the upgrade fails, the removals after it succeed", kFilesAndKeys | kAfter, false, false,
         true, 0, -9, false},
        {"both fail: the upgrade's code stays", kFilesAndKeys | kAfter, true, false, true, 0, -9,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Comes first, since a fault of the previous row could hit the preparation below. The
        // registry tree is then removed so that a New key from an earlier row cannot pass for this
        // row's.
        faults().Clear();
        machine().RemoveRegistryTree(os::kHkeyLocalMachine, TestKey());
        ASSERT_TRUE(SetValue(TestKey() + "\\Old", "old", 1, std::string("x", 2)));
        ASSERT_TRUE(machine().WriteFile(dest_ + "old.dll", "old"));
        if (r.keysFail) {
            faults().Fail("RegDeleteValueA", 5, "old");
        }
        if (r.filesFail) {
            faults().Fail("DeleteFileA", 5, "*old.dll");
            // DeleteFileA alone is not enough: a file that cannot be deleted at once may be
            // scheduled for deletion at restart, as the test above shows, so that way must fail
            // too.
            faults().Fail("MoveFileExA", 5, "*old.dll");
        }
        if (r.upgradeFails) {
            // The pattern matches only the key New, so the removal of Old is not touched by this
            // fault.
            faults().Fail("RegCreateKeyExA", 5, "*\\New");
        }
        EXPECT_EQ(ZOR_Upgrade(src_.c_str(), dest_.c_str(), ini_.c_str(), r.flags, &word_, key_),
                  r.result);
        EXPECT_EQ(word_, r.word);
        EXPECT_EQ(KeyExists(TestKey() + "\\New"), r.newKeyWritten);
        // Without the file bit the deletion section is not even loaded.
        EXPECT_EQ(machine().Exists(dest_ + "old.dll"),
                  r.filesFail || !(r.flags & ZORSETUP_EXECUTE_COPYFILES_OPERATIONS));
        // Old survives in two cases: its value could not be deleted, or the files failed first and
        // the key removals were skipped. A failed upgrade does not keep it, since the removals
        // after it still run.
        EXPECT_EQ(KeyExists(TestKey() + "\\Old"), r.keysFail || r.filesFail);
    }
    // Read once after all rows: the log keeps growing over the runs, so it holds the messages of
    // the removals before the upgrade as well as those after it.
    const std::string log = NormalizeLog(Log());
    EXPECT_NE(log.find(At(2, "[Couldn\xB4t execute alternate operations before upgrade]")),
              std::string::npos);
    EXPECT_NE(log.find(At(2, "[Couldn\xB4t execute alternate operations after upgrade]")),
              std::string::npos);
}

}  // namespace
}  // namespace zor::test
