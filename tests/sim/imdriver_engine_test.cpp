// The intermediate driver against the simulated network configuration
// engine: installation, removal, the write lock and the engine's answers.
#include <string>
#include <vector>

#include "imdriver/im_driver.h"
#include "imdriver/im_netcfg.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "support/driver_infs.h"
#include "support/test_env.h"
#include "support/utf16.h"

namespace zor::test {
namespace {

using Texts = std::vector<std::string>;

// ERROR_CANCELLED wrapped as a failure HRESULT, 0x800704C7. The install table below expects it to
// end with result 0 but without any debug text, unlike other failures.
constexpr os::HRESULT kCancelled = os::HresultFromWin32(os::kErrorCancelled);

// Each test sets the answers of the simulated engine, calls IM_InstallInf or IM_Uninstall, and
// then reads what the engine recorded: its components, the ordered list of calls, the stored INF
// sources and the lock holder. The two INF files are written anew for every test, and the engine's
// state carries over between calls within one test, so loops have to reset what they depend on.
class ImEngineTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        protocol_ = Scratch() + "net\\abc.inf";
        miniport_ = Scratch() + "net\\abcmp.inf";
        // The directory has to exist before the two INFs are written into it. A fatal failure here
        // keeps the test body from running, so no test goes on without its input files.
        ASSERT_TRUE(machine().MakeDirs(Scratch() + "net"));
        ASSERT_TRUE(machine().WriteFile(protocol_, kProtocolInf));
        ASSERT_TRUE(machine().WriteFile(miniport_, kMiniportInf));
    }
    sim::SimNetConfig& net() { return sim()->netConfig; }
    Texts Debug() const { return Narrow(debugTextsW()); }
    // Looks up with count(), because operator[] would insert the id and make later checks for an
    // empty or missing component wrong.
    bool Installed(const std::u16string& id) { return net().components.count(id) == 1; }
    void Install(const std::u16string& id) {
        // Goes straight into the component map, past the engine's interfaces, so that the recorded
        // calls hold only what the driver code itself did.
        net().components[id] = {id, os::kGuidDevClassNetService};
    }
    // Every engine object was released, COM uninitialised, the lock free.
    void ExpectAllReleased(const std::u16string& holder = u"") {
        EXPECT_EQ(net().liveObjects, 0);
        EXPECT_EQ(net().comInitialized, 0);
        // With the default empty holder this demands a free lock. A test where another program
        // owns the lock passes that name, which shows that a failed attempt did not release a lock
        // it never had.
        EXPECT_EQ(Narrow(net().lockHolder), Narrow(holder));
    }
    std::string protocol_;
    std::string miniport_;
};

TEST_F(ImEngineTest, InstallCopiesBothInfsAndInstallsTheProtocolComponent) {
    EXPECT_EQ(IM_InstallInf(protocol_.c_str(), miniport_.c_str()), 1);
    EXPECT_TRUE(Debug().empty());
    ASSERT_TRUE(Installed(u"abc_filter"));
    EXPECT_TRUE(net().components[u"abc_filter"].classGuid == os::kGuidDevClassNetService);
    // The order matters: the write lock is taken before Initialize and given back only after
    // Uninitialize, so the engine is never open without the lock. A successful installation
    // applies twice, where an uninstallation applies once.
    EXPECT_EQ(net().calls, (Texts{"AcquireWriteLock IMInstaller", "Initialize",
                                  "QueryNetCfgClass INetCfgClassSetup", "Install abc_filter",
                                  "Apply", "Apply", "Uninitialize", "ReleaseWriteLock"}));
    // The stored copies are compared with the whole INF texts. The numbering shows the order of
    // copying: the protocol INF first as oem0, the miniport INF second as oem1.
    EXPECT_EQ(sim()->ReadFile(WindowsDir() + "\\inf\\oem0.inf"),
              std::optional<std::string>(kProtocolInf));
    EXPECT_EQ(sim()->ReadFile(WindowsDir() + "\\inf\\oem1.inf"),
              std::optional<std::string>(kMiniportInf));
    for (const char* stored : {"oem0.inf", "oem1.inf"}) {
        EXPECT_EQ(net().infSources[stored].mediaType, os::kSpostPath) << stored;
        // The recorded source location is the directory with its trailing backslash, not the path
        // of the INF itself, and it is the same for both files.
        EXPECT_EQ(Narrow(net().infSources[stored].location), Scratch() + "net\\") << stored;
    }
    EXPECT_EQ(net().oboType, os::kOboUser);
    ExpectAllReleased();
}

TEST_F(ImEngineTest, InstallCountsTheEnginesAnswers) {
    struct Row {
        const char* name;
        os::HRESULT install;
        os::HRESULT apply;
        int result;
        // Kept apart from the result because Install may answer S_OK and the component still be
        // missing: in the row where Apply fails, nothing stays installed.
        bool installed;
        Texts debug;
    };
    // A reboot request from Install or from Apply counts as success. A cancelled installation
    // returns 0 silently, while the other failures return 0 with one text that carries the code
    // and the system's description of it.
    const Row rows[] = {
        {"ok", os::kSOk, os::kSOk, 1, true, {}},
        {"install asks for a reboot", os::kNetCfgSReboot, os::kSOk, 1, true, {}},
        {"apply asks for a reboot", os::kSOk, os::kNetCfgSReboot, 1, true, {}},
        {"cancelled", kCancelled, os::kSOk, 0, false, {}},
        {"install fails",
         os::kEFail,
         os::kSOk,
         0,
         false,
         {"Error 0x80004005: Couldn't install the network component.\n\nPossible cause:\n\n"
          "Call failed.\r\n"}},
        {"apply fails",
         os::kSOk,
         os::kENotImpl,
         0,
         false,
         {"Error 0x80004001: Couldn't install the network component.\n\nPossible cause:\n\n"
          "Not implemented.\r\n"}},
    };
    for (const Row& r : rows) {
        // Without this a component left by a successful row would make a later failing row look
        // installed. Both engine answers are set in every row for the same reason: they stay until
        // overwritten.
        net().components.clear();
        net().installResult = r.install;
        net().applyResult = r.apply;
        const size_t before = debugTextsW().size();
        EXPECT_EQ(IM_InstallInf(protocol_.c_str(), miniport_.c_str()), r.result) << r.name;
        EXPECT_EQ(Installed(u"abc_filter"), r.installed) << r.name;
        const Texts all = Debug();
        // Debug texts pile up over the rows, so only those added since the call are compared. In
        // the last row the list already holds the text of the row before it, so before is 1 and
        // the comparison starts at the second text.
        EXPECT_EQ(Texts(all.begin() + static_cast<long>(before), all.end()), r.debug) << r.name;
        ExpectAllReleased();
    }
}

TEST_F(ImEngineTest, WriteLockHeldByAnotherProgramIsReportedWithItsName) {
    net().lockHolder = u"another program";
    const os::DWORD start = sim()->TickCount();
    EXPECT_EQ(IM_InstallInf(protocol_.c_str(), miniport_.c_str()), 0);
    // The ticks are those of the simulated machine, so the wait for the lock can be checked
    // exactly. Installation waits 5000, and the uninstallation below waits the same again, which
    // gives 10000 from the start.
    EXPECT_EQ(sim()->TickCount() - start, 5000u);
    Install(u"abc_filter");
    // A writable array and not a literal, since IM_Uninstall changes the id in the caller's
    // buffer.
    char id[] = "abc_filter";
    EXPECT_EQ(IM_Uninstall(id), 0);
    EXPECT_EQ(sim()->TickCount() - start, 10000u);
    const std::string held =
        "Error 0x8004a024: another program currently holds the lock, try later.";
    // Installation reports the held lock once. Uninstallation reports it too and then adds its own
    // closing text with the same code, which makes three texts in all.
    EXPECT_EQ(Debug(), (Texts{held, held, "Error 0x8004a024: Error uninstalling"}));
    // Nothing was copied or changed; the other program keeps its lock.
    EXPECT_TRUE(net().infSources.empty());
    EXPECT_TRUE(Installed(u"abc_filter"));
    // After a failed AcquireWriteLock neither Initialize nor ReleaseWriteLock may follow: the
    // engine was not opened and the lock belongs to someone else.
    EXPECT_EQ(net().calls, (Texts{"AcquireWriteLock IMInstaller", "AcquireWriteLock IMInstaller"}));
    ExpectAllReleased(u"another program");
}

TEST_F(ImEngineTest, EngineThatCannotInitializeGivesTheLockBack) {
    net().initializeResult = os::kNetCfgEInUse;
    EXPECT_EQ(IM_InstallInf(protocol_.c_str(), miniport_.c_str()), 0);
    EXPECT_EQ(Debug(), Texts{"Error 0x8004a022: Couldn't the get notify object interface."});
    // Uninitialize is missing because Initialize did not succeed, but the lock had been taken by
    // then and must be released on this path as well.
    EXPECT_EQ(net().calls,
              (Texts{"AcquireWriteLock IMInstaller", "Initialize", "ReleaseWriteLock"}));
    ExpectAllReleased();
}

TEST_F(ImEngineTest, UninstallLooksTheComponentUpInLowerCase) {
    Install(u"abc_filter");
    // A bystander: removing one component must leave the others alone.
    Install(u"ms_tcpip");
    char id[] = "ABC_Filter";
    EXPECT_EQ(IM_Uninstall(id), 1);
    // The lower-casing happens in place, so the caller sees its own buffer changed after the call.
    EXPECT_STREQ(id, "abc_filter");
    EXPECT_TRUE(Debug().empty());
    EXPECT_FALSE(Installed(u"abc_filter"));
    EXPECT_TRUE(Installed(u"ms_tcpip"));
    // The component is found first and its class GUID read from it; only then is the class object
    // for the removal requested. The calls name the id in lower case although the caller passed
    // mixed case.
    EXPECT_EQ(net().calls,
              (Texts{"AcquireWriteLock IMInstaller", "Initialize", "FindComponent abc_filter",
                     "GetClassGuid abc_filter", "QueryNetCfgClass INetCfgClass",
                     "DeInstall abc_filter", "Apply", "Uninitialize", "ReleaseWriteLock"}));
    EXPECT_EQ(net().oboType, os::kOboUser);
    ExpectAllReleased();
}

TEST_F(ImEngineTest, UninstallSucceedsOnlyWhenTheEndIsSOk) {
    struct Row {
        const char* name;
        bool present;
        os::HRESULT deinstall;
        os::HRESULT apply;
        int result;
        bool removed;
        Texts debug;
    };
    // Stricter than installation: a reboot request from DeInstall is still a success, but the same
    // answer from Apply (0x4a020) gives 0 although the component is gone. A missing component ends
    // with 0x1, which is S_FALSE: no failure code, yet not S_OK, so the result is 0. Failures of a
    // step leave two texts, one from the step and one from the end.
    const Row rows[] = {
        {"deinstall asks for a reboot", true, os::kNetCfgSReboot, os::kSOk, 1, true, {}},
        {"apply asks for a reboot",
         true,
         os::kSOk,
         os::kNetCfgSReboot,
         0,
         true,
         {"Error 0x4a020: Error uninstalling"}},
        {"deinstall fails",
         true,
         os::kEFail,
         os::kSOk,
         0,
         false,
         {"Error 0x80004005: Failed to uninstall abc_filter.\n\nPossible cause:\n\nCall "
          "failed.\r\n",
          "Error 0x80004005: Error uninstalling\n\nPossible cause:\n\nCall failed.\r\n"}},
        {"apply fails",
         true,
         os::kSOk,
         os::kENotImpl,
         0,
         false,
         {"Error 0x80004001: Couldn't apply the changes after uninstalling abc_filter.\n\n"
          "Possible cause:\n\nNot implemented.\r\n",
          "Error 0x80004001: Error uninstalling\n\nPossible cause:\n\nNot implemented.\r\n"}},
        {"not present",
         false,
         os::kSOk,
         os::kSOk,
         0,
         false,
         {"Error 0x1: Couldn't get an interface pointer to abc_filter.\n\nPossible cause:\n\n"
          "Invalid function.\r\n",
          "Error 0x1: Error uninstalling\n\nPossible cause:\n\nInvalid function.\r\n"}},
    };
    for (const Row& r : rows) {
        net().components.clear();
        if (r.present) {
            Install(u"abc_filter");
        }
        net().deinstallResult = r.deinstall;
        net().applyResult = r.apply;
        const size_t before = debugTextsW().size();
        char id[] = "abc_filter";
        EXPECT_EQ(IM_Uninstall(id), r.result) << r.name;
        // Tests presence first, since a component that was never there would otherwise count as
        // removed.
        EXPECT_EQ(r.present && !Installed(u"abc_filter"), r.removed) << r.name;
        const Texts all = Debug();
        EXPECT_EQ(Texts(all.begin() + static_cast<long>(before), all.end()), r.debug) << r.name;
        ExpectAllReleased();
    }
}

TEST_F(ImEngineTest, InstalledDriverCanBeRemovedAgain) {
    ASSERT_EQ(IM_InstallInf(protocol_.c_str(), miniport_.c_str()), 1);
    // A second installation stores nothing new.
    ASSERT_EQ(IM_InstallInf(protocol_.c_str(), miniport_.c_str()), 1);
    // Still two entries, so the second installation reused the stored INFs instead of adding oem2
    // and oem3.
    EXPECT_EQ(net().infSources.size(), 2u);
    char id[] = "abc_filter";
    EXPECT_EQ(IM_Uninstall(id), 1);
    EXPECT_TRUE(net().components.empty());
    // Nothing is left to remove, so a repeated uninstallation is a failure and not a silent
    // success. It must still release everything.
    EXPECT_EQ(IM_Uninstall(id), 0);
    ExpectAllReleased();
}

}  // namespace
}  // namespace zor::test
