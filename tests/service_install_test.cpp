// Creating, removing and reconfiguring the script's services, on both
// backends. What needs the database lock, tags or scripted service
// behaviour runs on the simulated machine only (tests/sim/).
#include <string>
#include <vector>

#include "base/runstate.h"
#include "services/service_install.h"
#include "services/service_removal.h"
#include "services/service_upgrade.h"
#include "support/custom_module.h"
#include "support/service_run_fixture.h"
#include "support/test_service.h"

namespace zor::test {
namespace {

// Builds one expected progress line. The number counts finished steps over the whole run against a
// fixed total: Progress("Creating service", 2) gives "Creating service: Operation 2/100." and a
// newline.
std::string Progress(const char* label, int done) {
    return std::string(label) + ": Operation " + std::to_string(done) + "/100.\n";
}

class ServiceInstallTest : public ServiceRunTest {};

// A null array is valid as long as the count is 0. The run succeeds, leaves the result word alone
// and writes no closing line.
TEST_F(ServiceInstallTest, EmptyArrayLogsOnlyTheOpeningLine) {
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(nullptr, 0, &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Log(), kInstallStart + Line(3, "[No service data to install]"));
}

// Argument errors return before the closing line, while an unsupported system still gets one. The
// two system kinds end alike but are logged through different first arguments to Line, 3 for the
// 9x kind and 0 for the unknown one.
TEST_F(ServiceInstallTest, BadArgumentsAndForeignSystemsFail) {
    ServiceData a = Service(kA);
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(&a, -1, &result), 0);
    EXPECT_EQ(InstallNTServices(&a, 1, nullptr), 0);
    EXPECT_EQ(InstallNTServices(nullptr, 1, &result), 0);
    zor::Run().OsKind = 3;  // the 9x family has no service control manager
    EXPECT_EQ(InstallNTServices(&a, 1, &result), 0);
    zor::Run().OsKind = 13;
    EXPECT_EQ(InstallNTServices(&a, 1, &result), 0);
    const std::string bad = kInstallStart + Line(3, "[ERROR: Incorrect parameters]");
    EXPECT_EQ(Log(), bad + bad + bad + kInstallStart +
                         Line(3, "[ERROR: Operating system not recognized]") + kInstallEnd +
                         kInstallStart + Line(0, "[ERROR: Operating system not recognized]") +
                         kInstallEnd);
    // None of the refused calls may have reached the manager, although most of them carried a
    // usable record.
    EXPECT_FALSE(ServiceExists(kA));
}

TEST_F(ServiceInstallTest, CreatesEachServiceAndWritesItsGroupDependency) {
    Track(kA);
    Track(kB);
    ServiceData records[2] = {Service(kA), Service(kB)};
    // Only the first record gets a dependency, so the second shows what a service without one logs
    // and counts.
    SetDependOnGroup(records[0], "ZORSetTest Group");
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(records, 2, &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(zor::Run().SetupFlags, 0u);  // the log is muted for the value's write only
    EXPECT_TRUE(ServiceExists(kA));
    // The registry holds a list of strings: 16 characters of name, their terminator and the one
    // that ends the list, 18 bytes in all. The length is passed explicitly because the literal
    // contains terminators.
    EXPECT_TRUE(ServiceExists(kB));
    EXPECT_EQ(GetValue(ServiceKey(kA), "DependOnGroup"),
              (Value{os::kRegMultiSz, std::string("ZORSetTest Group\0\0", 18)}));
    EXPECT_EQ(Log(), kInstallStart + kInstallOpen + ServiceLine("Installing service", records[0]) +
                         kCreated + Line(5, "Creating depend on group RegField. ") + "[OK]" +
                         ServiceLine("Installing service", records[1]) + kCreated +
                         kInstallFinished + kCleanUp + kInstallEnd);
    // The value's own step, then one per service.
    EXPECT_EQ(progress, (std::vector<std::string>{Progress("Creating registry key", 1),
                                                  Progress("Creating service", 2),
                                                  Progress("Creating service", 3)}));
}

// An existing service is a failure of its record. Without the ignore bit the run ends there, with
// no second service and no clean-up. With the bit the run goes on and returns 1.
TEST_F(ServiceInstallTest, ExistingServiceStopsTheRunUnlessFailuresAreIgnored) {
    struct Row {
        uint32_t flags;
        int32_t result;
        bool secondCreated;
    } rows[] = {{0, 0, false}, {ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV, 1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        Track(kB);
        ServiceData records[2] = {Service(kA), Service(kB)};
        ASSERT_TRUE(CreateExisting(records[0]));
        StartLog();
        // The progress lines add up over calls, so each row has to begin with an empty list.
        progress.clear();
        zor::Run().SetupFlags = r.flags;
        int32_t result = 0;
        EXPECT_EQ(InstallNTServices(records, 2, &result), r.result);
        EXPECT_EQ(ServiceExists(kB), r.secondCreated);
        const std::string first = kInstallStart + kInstallOpen +
                                  ServiceLine("Installing service", records[0]) +
                                  Line(5, "Service already exists. ");
        if (r.secondCreated) {
            EXPECT_EQ(Log(), first + ServiceLine("Installing service", records[1]) + kCreated +
                                 kInstallFinished + kCleanUp + kInstallEnd);
            // Two steps although only one service was created: a failure that is ignored still
            // counts its step, which keeps the total right.
            EXPECT_EQ(progress.size(), 2u);
        } else {
            EXPECT_EQ(Log(), first + kInstallFinished + kInstallEnd);
            EXPECT_TRUE(progress.empty());
        }
    }
}

// A manager service that was to be installed makes a restart necessary, whatever became of its
// creation. The call returns 0 because the service exists already, yet the result word carries
// NeedReboot.
TEST_F(ServiceInstallTest, ManagerServiceAsksForARebootEvenWhenItsCreationFails) {
    ServiceData manager = Service(kA);
    ASSERT_TRUE(CreateExisting(manager));
    // The lower-case twin of the name stands in the list as well, so a match that ignored case
    // would show up in the checks below.
    zor::Run().ManagerNames = {"zorsettestsvca", kA};
    EXPECT_TRUE(IsManagerName(kA.c_str()));
    EXPECT_FALSE(IsManagerName("ZORSETTESTSVCA"));  // names match exactly
    EXPECT_FALSE(IsManagerName(""));
    EXPECT_FALSE(IsManagerName(nullptr));
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(&manager, 1, &result), 0);
    EXPECT_EQ(result, NeedReboot);
}

TEST_F(ServiceInstallTest, EmptyGroupDependenciesAreRemovedAfterTheRun) {
    // A service left with an empty "DependOnGroup" value, also when its own
    // creation fails; a value with a group stays.
    ServiceData records[2] = {Service(kA), Service(kB)};
    ASSERT_TRUE(CreateExisting(records[0]));
    ASSERT_TRUE(CreateExisting(records[1]));
    // One terminator alone is an empty string list. The explicit length is needed, since a string
    // built from the bare literal would hold no bytes at all.
    ASSERT_TRUE(SetValue(ServiceKey(kA), "DependOnGroup", os::kRegMultiSz, std::string("\0", 1)));
    ASSERT_TRUE(
        SetValue(ServiceKey(kB), "DependOnGroup", os::kRegMultiSz, std::string("Kept\0\0", 6)));
    // Both services exist already, so without the ignore bit the run would end at the first one
    // and not get as far as the clean-up.
    zor::Run().SetupFlags = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV;
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(records, 2, &result), 1);
    EXPECT_FALSE(GetValue(ServiceKey(kA), "DependOnGroup"));
    EXPECT_EQ(GetValue(ServiceKey(kB), "DependOnGroup"),
              (Value{os::kRegMultiSz, std::string("Kept\0\0", 6)}));
    EXPECT_EQ(Log(), kInstallStart + kInstallOpen + ServiceLine("Installing service", records[0]) +
                         Line(5, "Service already exists. ") +
                         ServiceLine("Installing service", records[1]) +
                         Line(5, "Service already exists. ") + kInstallFinished + kCleanUpLine +
                         "[Depend on group fields were deleted. ][OK]" + kInstallEnd);
    // The muted removal still counts its step.
    EXPECT_EQ(progress.size(), 3u);
}

// A service that is already gone is what the removal wanted, so it returns 1, asks for no restart
// and still counts its step.
TEST_F(ServiceInstallTest, RemovalOfAServiceThatIsGoneSucceeds) {
    Track(kA);
    const ServiceData a = Service(kA);
    int32_t result = 0;
    EXPECT_EQ(UninstallNTServices(&a, 1, &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Log(), Line(2, "<UninstallNTServices> Inicio Funci\xF3n") +
                         Line(3, "[Deleting service: " + kA + "]") +
                         "[Service doesn\xB4t exist][OK]" +
                         Line(2, "<UninstallNTServices> Fin Funci\xF3n"));
    EXPECT_EQ(progress, std::vector<std::string>{Progress("Deleting service", 1)});
}

// The upgrade opens the service, finds it missing and hands the record to a complete install run.
// That is why the log of an install, with its own opening, clean-up and closing lines, sits inside
// the log of the upgrade.
TEST_F(ServiceInstallTest, UpgradeRecreatesAServiceThatIsGone) {
    Track(kA);
    const ServiceData a = Service(kA);
    int32_t result = NeedReboot;  // a restart is due already: nothing is stopped
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    // The nested install run must not clear the restart that was already due.
    EXPECT_EQ(result, NeedReboot);
    EXPECT_TRUE(ServiceExists(kA));
    EXPECT_EQ(Log(), kUpgradeStart + kUpgradeOpen + ServiceLine("Upgrading service", a) +
                         "[Service doesn\xB4t exist]" + kInstallStart + kInstallOpen +
                         ServiceLine("Installing service", a) + kCreated + kInstallFinished +
                         kCleanUp + kInstallEnd + kUpgradeFinished + kCleanUp + kUpgradeEnd);
    // The creation's step stands for the service.
    EXPECT_EQ(progress, std::vector<std::string>{Progress("Creating service", 1)});
}

// For the service manager a null group means "leave it" and an empty string means "no group". A
// record without a group therefore cannot have its field passed on as it stands, or the service
// would lose its old group.
TEST_F(ServiceInstallTest, UpgradeWithoutAGroupLeavesTheServiceInItsGroup) {
    ServiceData a = Service(kA);
    SetGroup(a, "ZORSetTest Old Group");
    ASSERT_TRUE(CreateExisting(a));
    // The same record first creates the service in its group and then, with the group blanked and
    // a new display name, serves as the upgrade.
    SetGroup(a, "");
    std::snprintf(a.DisplayName, sizeof a.DisplayName, "%s", "ZORSetTest new name");
    int32_t result = NeedReboot;
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    EXPECT_EQ(GetValue(ServiceKey(kA), "Group"),
              (Value{os::kRegSz, std::string("ZORSetTest Old Group\0", 21)}));
    EXPECT_EQ(GetValue(ServiceKey(kA), "DisplayName"),
              (Value{os::kRegSz, std::string("ZORSetTest new name\0", 20)}));
    EXPECT_EQ(Log(), kUpgradeStart + kUpgradeOpen + ServiceLine("Upgrading service", a) + kChanged +
                         kUpgradeFinished + kCleanUp + kUpgradeEnd);
    EXPECT_EQ(progress, std::vector<std::string>{Progress("Upgrading service", 1)});
}

// Records with a custom installer bypass the service manager: the module gets the record and
// decides the outcome. A refusal leaves the run at 1 here only because the ignore bit is set.
TEST_F(ServiceInstallTest, CustomInstalledServicesGoToTheirModule) {
    const std::string module = Scratch() + "ci\\zorcim_svc.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), module));
    ASSERT_TRUE(SetModuleResult(machine(), module, "_0005_", 0x2A));
    ServiceData records[2] = {Service(kA), Service(kB)};
    SetCustomInstaller(records[0], module);
    SetCustomInstaller(records[1], module);
    zor::Run().SetupFlags = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV;
    struct Row {
        const char* name;
        int32_t result;
        std::string outcome;
    } rows[] = {{"Install", 1, "[OK]"}, {"Install refused", 0, "[FAIL] LastError = 0x2A"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(SetModuleResult(machine(), module, "_0002_", static_cast<uint32_t>(r.result)));
        StartLog();
        progress.clear();
        // The module's record of calls grows over both rows, so the calls of the earlier row are
        // cut off by this count.
        const size_t before = ModuleCalls(machine(), module).size();
        int32_t result = 0;
        EXPECT_EQ(InstallNTServices(records, 2, &result), 1);
        // The test module only notes its calls, so a service found here would mean that the
        // manager had been asked as well.
        EXPECT_FALSE(ServiceExists(kA));
        std::string log = kInstallStart + kInstallOpen;
        for (const ServiceData& s : records) {
            log += ServiceLine("Installing service", s) +
                   Line(5, std::string("[Installing service ") + s.SrvName +
                               " through a custom installer " + module + "]") +
                   r.outcome;
        }
        EXPECT_EQ(Log(), log + kInstallFinished + kCleanUp + kInstallEnd);
        // Each service loads the module afresh and releases it again.
        std::vector<std::string> calls = ModuleCalls(machine(), module);
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        // Each service costs a load, the install call and an unload, so two make 6. A refusal adds
        // one call per service to fetch the error number, which makes 8.
        ASSERT_EQ(calls.size(), r.result ? 6u : 8u);
        EXPECT_EQ(calls[0], "load");
        // The module receives the record itself. The service name starts at byte 12, and the extra
        // character compared is its terminator.
        EXPECT_EQ(RecordBytes(calls[1]).substr(12, kA.size() + 1), kA + '\0');
        EXPECT_EQ(calls.back(), "unload");
        EXPECT_EQ(progress.size(), 2u);
    }
}

// The same refusal without the ignore bit ends the run at the first record: the second service, an
// ordinary one, is not created, no step is counted and no clean-up is logged.
TEST_F(ServiceInstallTest, RefusedCustomInstallationEndsTheRunUnlessIgnored) {
    const std::string module = Scratch() + "ci\\zorcim_stop.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), module));
    ASSERT_TRUE(SetModuleResult(machine(), module, "_0002_", 0));
    ServiceData records[2] = {Service(kA), Service(kB)};
    SetCustomInstaller(records[0], module);
    Track(kB);
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(records, 2, &result), 0);
    EXPECT_FALSE(ServiceExists(kB));
    EXPECT_EQ(Log(), kInstallStart + kInstallOpen + ServiceLine("Installing service", records[0]) +
                         Line(5, "[Installing service " + kA + " through a custom installer " +
                                     module + "]") +
                         "[FAIL] LastError = 0x0" + kInstallFinished + kInstallEnd);
    EXPECT_TRUE(progress.empty());
}

TEST_F(ServiceInstallTest, TagZeroLeavesTheGroupOrderAlone) {
    // The simulated manager assigns tags; the watch keeps it from doing so,
    // as Wine's never does.
    Watch().dropTags = !OnRealSystem();
    const std::string listKey = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";
    const std::string group = "ZORSetTest Tagless";
    ServiceData anchor = Service(kB);
    SetGroup(anchor, group);
    ASSERT_TRUE(CreateExisting(anchor));
    // A group's order list starts with the number of tags, followed by the tags in start order.
    // These two words are one entry, tag 1.
    ASSERT_TRUE(SetValue(listKey, group.c_str(), os::kRegBinary, Words({1, 1})));
    Track(kA);
    ServiceData a = Service(kA);
    SetGroup(a, group);
    // The record asks to start right after the anchor, which would normally insert its tag behind
    // the anchor's. With tag 0 there is nothing to insert, so the list must stay byte for byte the
    // same.
    SetStartOrder(a, StartJustAfter, kB);
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(&a, 1, &result), 1);
    EXPECT_EQ(GetValue(listKey, group.c_str()), (Value{os::kRegBinary, Words({1, 1})}));
    EXPECT_EQ(Log(), kInstallStart + kInstallOpen + ServiceLine("Installing service", a) +
                         kCreated + kInstallFinished + kCleanUp + kInstallEnd);
    os::HKEY k;
    // The value sits in a key shared by all groups, not under a test service, so removing the
    // services would not remove it.
    if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, listKey.c_str(), os::kKeyAllAccess,
                                     &k) == 0) {
        os::Registry().RegDeleteValueA(k, group.c_str());
        os::Registry().RegCloseKey(k);
    }
}

// Services with a custom installer are upgraded by their module, so no lock and no manager handle
// may be left over after the run.
TEST_F(ServiceInstallTest, UpgradeOfCustomInstalledServicesNeverLocks) {
    const std::string module = Scratch() + "ci\\zorcim_upg.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), module));
    ServiceData records[2] = {Service(kA), Service(kB)};
    SetCustomInstaller(records[0], module);
    SetCustomInstaller(records[1], "");  // an instance without a module: every call fails
    zor::Run().SetupFlags = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV;
    WatchedServices& watch = Watch();
    int32_t result = NeedReboot;
    EXPECT_EQ(UpgradeNTServices(records, 2, &result), 1);
    EXPECT_EQ(watch.locks, 0);
    EXPECT_EQ(watch.openHandles, 0);
    const std::vector<std::string> calls = ModuleCalls(machine(), module);
    // One load, one upgrade call and one unload, all for the first record. The second has no
    // module that could note anything.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].substr(0, 7), "_0006_ ");
    EXPECT_EQ(
        Log(),
        kUpgradeStart + kUpgradeOpen + ServiceLine("Upgrading service", records[0]) +
            Line(5, "[Upgrading service " + kA + " through custom installer " + module + "]") +
            "[OK]" + ServiceLine("Upgrading service", records[1]) +
            Line(5, "[Upgrading service " + kB + " through custom installer ]") +
            "[FAIL] LastError = 0xFFFFFFFF" + kUpgradeFinished + kCleanUp + kUpgradeEnd);
    // Unlike an installation through a module, an upgrade through one counts no step.
    EXPECT_TRUE(progress.empty());
}

// The rows tell a marked service (1072), a bad parameter (87) and any other error apart by their
// log text.
TEST_F(ServiceInstallTest, FailuresOfOneServiceAreLoggedByTheirKind) {
    // With failures ignored the run goes on, except after a failed group
    // dependency, which always ends it.
    struct Row {
        const char* op;
        os::DWORD error;
        // What the fault is tied to: the service name for a creation, the value name for a
        // registry write.
        const char* pattern;
        std::string logged;
        int32_t result;
    } rows[] = {
        {"CreateServiceA", 1072, "ZORSetTestSvcA", Line(5, "Service is marked for deleted. "), 1},
        {"CreateServiceA", 87, "ZORSetTestSvcA",
         Line(5, "Some parameter of the service is invalid.. "), 1},
        {"CreateServiceA", 5, "ZORSetTestSvcA",
         Line(5, "Last Error Code=5: Couldn\xB4t create service. "), 1},
        {"RegSetValueExA", 5, "DependOnGroup",
         kCreated + Line(5, "Creating depend on group RegField. ") + "[FAIL]", 0},
    };
    zor::Run().SetupFlags = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.op) + " " + std::to_string(r.error));
        Track(kA);
        Track(kB);
        StartLog();
        ServiceData records[2] = {Service(kA), Service(kB)};
        // Set in every row, but the dependency is written only after the service has been created.
        // The three rows that fail the creation therefore log nothing about it.
        SetDependOnGroup(records[0], "ZORSetTest Group");
        faults().Fail(r.op, r.error, r.pattern);
        int32_t result = 0;
        EXPECT_EQ(InstallNTServices(records, 2, &result), r.result);
        // Cleared before the checks, so that the fault cannot touch their own calls.
        faults().Clear();
        EXPECT_EQ(ServiceExists(kB), r.result == 1);
        std::string log =
            kInstallStart + kInstallOpen + ServiceLine("Installing service", records[0]) + r.logged;
        if (r.result == 1) {
            log += ServiceLine("Installing service", records[1]) + kCreated + kInstallFinished +
                   kCleanUp;
        } else {
            // A run that was broken off logs that it finished but skips the clean-up.
            log += kInstallFinished;
        }
        EXPECT_EQ(Log(), log + kInstallEnd);
    }
}

// The ignore bit covers the services, not the clean-up after them. The existing service is passed
// over thanks to the bit, so the 0 can only come from the value that could not be deleted.
TEST_F(ServiceInstallTest, FailedCleanUpFailsTheRun) {
    ServiceData a = Service(kA);
    ASSERT_TRUE(CreateExisting(a));
    ASSERT_TRUE(SetValue(ServiceKey(kA), "DependOnGroup", os::kRegMultiSz, std::string("\0", 1)));
    zor::Run().SetupFlags = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV;
    faults().Fail("RegDeleteValueA", 5, "DependOnGroup");
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(&a, 1, &result), 0);
    faults().Clear();
    EXPECT_EQ(Log(), kInstallStart + kInstallOpen + ServiceLine("Installing service", a) +
                         Line(5, "Service already exists. ") + kInstallFinished + kCleanUpLine +
                         "[FAIL, UninstallKeys returns error]" + kInstallEnd);
}

// Without the database lock nothing may be created. The run stops before the first record and
// writes neither the finishing nor the closing line, but it still has to give back its manager
// handle.
TEST_F(ServiceInstallTest, LockRefusedForAnotherReasonEndsTheRunAtOnce) {
    Track(kA);
    const ServiceData a = Service(kA);
    WatchedServices& watch = Watch();
    // With no system text for the number, the logged message ends right after the error code.
    faults().Fail("LockServiceDatabase", 57005);  // an error without a system text
    int32_t result = 0;
    EXPECT_EQ(InstallNTServices(&a, 1, &result), 0);
    faults().Clear();
    EXPECT_EQ(watch.openHandles, 0);
    EXPECT_FALSE(ServiceExists(kA));
    EXPECT_EQ(Log(), kInstallStart + kInstallOpen +
                         "[Error, couldn\xB4t lock services Database.. Error Code=57005.]");
}

// An upgrade treats failures as an installation does: with the ignore bit it goes on to the second
// record and returns 1, without it the run ends at the first.
TEST_F(ServiceInstallTest, UpgradeFailuresFollowTheIgnoreBit) {
    struct Row {
        const char* op;
        os::DWORD error;
        uint32_t flags;
        std::string logged;
        int32_t result;
        // The steps expected in all: 2 when the failure is ignored, since the failed record counts
        // too, and 0 when it ends the run.
        size_t steps;
    } rows[] = {
        {"OpenServiceA", 57005, 0, "[Error, couldn\xB4t open service.. Error Code=57005.]", 0, 0},
        {"ChangeServiceConfigA", 1072, ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV,
         "[Service is marked for delete. ]", 1, 2},
        {"ChangeServiceConfigA", 57005, 0,
         "[Error, couldn\xB4t change service config.. Error Code=57005.]", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.op) + " " + std::to_string(r.error));
        ServiceData records[2] = {Service(kA), Service(kB)};
        ASSERT_TRUE(CreateExisting(records[0]));
        ASSERT_TRUE(CreateExisting(records[1]));
        StartLog();
        progress.clear();
        zor::Run().SetupFlags = r.flags;
        // Tied to the first service, so the second one is upgraded normally whenever the run gets
        // that far.
        faults().Fail(r.op, r.error, kA);
        // With a restart already due the upgrade neither stops nor starts anything, which keeps
        // those lines out of the expected log.
        int32_t result = NeedReboot;
        EXPECT_EQ(UpgradeNTServices(records, 2, &result), r.result);
        faults().Clear();
        std::string log =
            kUpgradeStart + kUpgradeOpen + ServiceLine("Upgrading service", records[0]) + r.logged;
        if (r.result == 1) {
            log += ServiceLine("Upgrading service", records[1]) + kChanged + kUpgradeFinished +
                   kCleanUp;
        } else {
            log += kUpgradeFinished;
        }
        EXPECT_EQ(Log(), log + kUpgradeEnd);
        EXPECT_EQ(progress.size(), r.steps);
    }
}

// The count is checked before any record is read. As with the other runs, an argument error leaves
// the log without a closing line.
TEST_F(ServiceInstallTest, RemovalRefusesANegativeCount) {
    const ServiceData a = Service(kA);
    int32_t result = 0;
    EXPECT_EQ(UninstallNTServices(&a, -1, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Log(), Line(2, "<UninstallNTServices> Inicio Funci\xF3n") +
                         Line(3, "[ERROR: Incorrect parameters]"));
}

TEST_F(ServiceInstallTest, ManagerThatCannotBeOpenedFailsEachRun) {
    const ServiceData a = Service(kA);
    // Left in place for all three runs, so each of them meets the same refusal.
    faults().Fail("OpenSCManagerA", 5);
    const std::string refused = "[Last Error Code=5. Couldn\xB4t open Service Control Manager]";
    int32_t result = NeedReboot;
    EXPECT_EQ(InstallNTServices(&a, 1, &result), 0);
    EXPECT_EQ(UninstallNTServices(&a, 1, &result), 0);
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 0);
    // All three runs write their closing line here, because the arguments and the system had been
    // accepted before the manager refused. The installation and the upgrade log the error with 4
    // in Line, the removal with 3.
    EXPECT_EQ(Log(), kInstallStart + kInstallOpen + Line(4, refused) + kInstallEnd +
                         Line(2, "<UninstallNTServices> Inicio Funci\xF3n") + Line(3, refused) +
                         Line(2, "<UninstallNTServices> Fin Funci\xF3n") + kUpgradeStart +
                         kUpgradeOpen + Line(4, refused) + kUpgradeEnd);
}

// No ignore bit is set, and the module refuses the removal and reports error 7. The run still
// returns 1: a refusal by a module during removal is logged and nothing more, and no step is
// counted.
TEST_F(ServiceInstallTest, RemovalThroughTheCustomInstallerNeverFailsTheRun) {
    const std::string module = Scratch() + "ci\\zorcim_rm.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), module));
    ASSERT_TRUE(SetModuleResult(machine(), module, "_0004_", 0));
    ASSERT_TRUE(SetModuleResult(machine(), module, "_0005_", 7));
    ServiceData a = Service(kA);
    SetCustomInstaller(a, module);
    int32_t result = 0;
    EXPECT_EQ(UninstallNTServices(&a, 1, &result), 1);
    // The error number is fetched between the refused call and the unload, while the module is
    // still loaded.
    EXPECT_EQ(ModuleCalls(machine(), module),
              (std::vector<std::string>{"load", "_0004_ " + kA, "_0005_", "unload"}));
    EXPECT_EQ(
        Log(),
        Line(2, "<UninstallNTServices> Inicio Funci\xF3n") +
            Line(5, "[Uninstalling service " + kA + " through custom installer " + module + "]") +
            "[FAIL] LastError = 0x7" + Line(2, "<UninstallNTServices> Fin Funci\xF3n"));
    EXPECT_TRUE(progress.empty());
}

TEST_F(ServiceInstallTest, UpgradeStopsAndRestartsARunningService) {
    // A real service under Wine: the stop and the start are polled until
    // the program has left its pending states.
    TestServiceSpec spec;
    // The start and the stop each take 1200 ms and move their check point every 400 ms, well
    // within the 4000 ms hint. The waits therefore see steady progress and must not give up.
    spec.startMs = 1200;
    spec.startWaitHint = 4000;
    spec.startCheckPointMs = 400;
    spec.stopMs = 1200;
    spec.stopWaitHint = 4000;
    spec.stopCheckPointMs = 400;
    const std::string name = "ZORSetTestUpgradeRunning";
    TestService running(machine(), name, spec);
    ASSERT_TRUE(running.created());
    ASSERT_TRUE(running.StartAndWait());
    ServiceData a = Service(name);
    // The upgrade writes the image path into the service's configuration. It has to name the test
    // program with the same behaviour, or the restart would run something else.
    std::snprintf(a.ImagePath, sizeof a.ImagePath, "%s", TestServiceImage(machine(), spec).c_str());
    std::snprintf(a.DisplayName, sizeof a.DisplayName, "%s", "ZORSetTest upgraded");
    int32_t result = 0;
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    // The service was stopped and started again in place, so no restart of the machine is asked
    // for.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(running.Status().dwCurrentState, os::kServiceRunning);
    EXPECT_EQ(GetValue(ServiceKey(name), "DisplayName"),
              (Value{os::kRegSz, std::string("ZORSetTest upgraded\0", 20)}));
    const std::string log = Log();
    const std::string stopped = Line(5, "[Trying to stop service]");
    const std::string started = kChanged + Line(5, "[Trying to start service]");
    // Both texts must be found before their order means anything. A missing start would give npos,
    // which is larger than any position and would satisfy the comparison below.
    ASSERT_NE(log.find(stopped), std::string::npos) << log;
    ASSERT_NE(log.find(started), std::string::npos) << log;
    EXPECT_LT(log.find(stopped), log.find(started));
    EXPECT_NE(log.find("[OK]" + kUpgradeFinished + kCleanUp), std::string::npos) << log;
    EXPECT_EQ(progress, std::vector<std::string>{Progress("Upgrading service", 1)});
}

// The upgrade starts again only the managers it stopped: one stopped
// before stays stopped, one never installed asks for no restart (real
// services under Wine).
TEST_F(ServiceInstallTest, UpgradeStartsAgainOnlyTheManagersItStopped) {
    const std::string runningName = "ZORSetTestMgrRunning";
    const std::string idleName = "ZORSetTestMgrIdle";
    const std::string neverName = "ZORSetTestMgrNever";
    TestService running(machine(), runningName, {});
    TestService idle(machine(), idleName, {});
    ASSERT_TRUE(running.created() && idle.created());
    ASSERT_TRUE(running.StartAndWait());
    // The name must be unknown to the manager, so remains of an earlier run are removed first.
    RemoveService(machine(), neverName);
    Track(kA);
    // The upgraded service itself does not exist and is created during the run. It is not started,
    // so a start line in the log can only belong to a manager.
    const ServiceData a = Service(kA);
    zor::Run().ManagerNames = {runningName, idleName, neverName};
    int32_t result = 0;
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    EXPECT_EQ(result, 0) << "a manager never installed is no reason for a restart";
    EXPECT_EQ(running.Status().dwCurrentState, os::kServiceRunning);
    EXPECT_EQ(idle.Status().dwCurrentState, os::kServiceStopped);
    const std::string log = Log();
    ASSERT_NE(log.find("[Trying to start service]"), std::string::npos) << log;
    // The first and the last occurrence being the same means exactly one start. The check above is
    // needed with it, since two failed searches would be equal too.
    EXPECT_EQ(log.find("[Trying to start service]"), log.rfind("[Trying to start service]"))
        << "one start, the running manager's: " << log;
}

// An exception in the middle of a run must not leave the service database locked, as that would
// block every other program that wants to change it. Both runs have to return 0 with the lock and
// all handles given back.
TEST_F(ServiceInstallTest, UnhandledExceptionReleasesLockAndHandles) {
    ServiceData records[2] = {Service(kA), Service(kB)};
    ASSERT_TRUE(CreateExisting(records[0]));
    Track(kB);
    WatchedServices& watch = Watch();
    watch.throwOnChange = true;
    int32_t result = NeedReboot;
    // The installation uses the record that does not exist yet and the upgrade the one that does,
    // so each of them gets as far as its own change.
    EXPECT_EQ(InstallNTServices(&records[1], 1, &result), 0);
    EXPECT_EQ(UpgradeNTServices(&records[0], 1, &result), 0);
    EXPECT_EQ(watch.openHandles, 0);
    EXPECT_EQ(watch.locks, 0);
    // The exception text is the last line of each run: neither the finishing nor the closing line
    // follows it.
    EXPECT_EQ(Log(), kInstallStart + kInstallOpen + ServiceLine("Installing service", records[1]) +
                         Line(3, "[<InstallNTServices> ERROR: Unhandled exception]") +
                         kUpgradeStart + kUpgradeOpen +
                         ServiceLine("Upgrading service", records[0]) +
                         Line(3, "[<UpgradeNTServices> ERROR: Unhandled exception]"));
}

}  // namespace
}  // namespace zor::test
