// Service installation, removal and upgrade where the simulated machine is
// needed: the database lock held by another program on the virtual clock,
// tags assigned per load-order group, and services whose stop never ends.
#include <algorithm>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_service_db.h"
#include "services/service_install.h"
#include "services/service_removal.h"
#include "services/service_upgrade.h"
#include "support/alloc_hook.h"
#include "support/service_run_fixture.h"

namespace zor::test {
namespace {

const std::string kAnchor = "ZORSetTestAnchor";
const std::string kGroup = "ZORSetTest Group";
// Each value under this key belongs to one group and is binary: a count, then that many tags in
// the order in which the services start.
const std::string kListKey = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";
// Part of logs that are compared byte for byte; the text has to match what the product writes,
// letter for letter.
const std::string kLocked =
    "Database is locked by another process. ERROR_SERVICE_DATABASE_LOCKED"
    "[Trying to lock SCM db 3 attemps waiting 5000 ms between attemps]";

class ServiceSimTest : public ServiceRunTest {
  protected:
    // The order lists are registry values outside the services, so deleting the services would not
    // take them along. They go before the base class ends its own part.
    void TearDown() override {
        machine().RemoveRegistryTree(os::kHkeyLocalMachine, kListKey);
        ServiceRunTest::TearDown();
    }
    sim::SimServiceDb& db() { return sim()->services(); }
    uint32_t Now() { return sim()->TickCount(); }
    // Counts whole call texts, arguments included. "ControlService" with a name and 1 is the stop
    // control sent to that service.
    int Calls(const std::string& call) {
        return static_cast<int>(std::count(db().calls.begin(), db().calls.end(), call));
    }
    // A stopped service that is there already; with a group, it has a tag.
    ServiceData Existing(const std::string& name, const std::string& group = std::string()) {
        // The check is an EXPECT because an ASSERT returns without a value and cannot stand in a
        // function that returns one.
        ServiceData s = Service(name);
        SetGroup(s, group);
        EXPECT_TRUE(CreateExisting(s)) << name;
        return s;
    }
};

// The tries come at 0, 5000, 10000 and 15000 ms. A lock held for 12000 ms is free at the last of
// them, and one held for 16000 ms is not, so both rows take the same time and differ in the
// result.
TEST_F(ServiceSimTest, LockHeldByAnotherProgramIsWaitedForUpToFifteenSeconds) {
    struct Row {
        uint32_t heldMs;
        int32_t result;
        const char* outcome;
    } rows[] = {
        {12000, 1, "[After 3 attemps, SCM db has been locked successfully]"},
        {16000, 0, "[Error, after 3 attemps, SCM db couldn't be locked successfully]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.heldMs);
        Track(kA);
        StartLog();
        db().calls.clear();
        const ServiceData a = Service(kA);
        db().HoldLockFor(r.heldMs);
        WatchedServices& watch = Watch();
        const uint32_t start = Now();
        int32_t result = 0;
        EXPECT_EQ(InstallNTServices(&a, 1, &result), r.result);
        EXPECT_EQ(watch.openHandles, 0);  // the manager is closed either way
        // Three pauses of 5000 ms: the third retry comes 15 s after the first try.
        EXPECT_EQ(Now() - start, 15000u);
        EXPECT_EQ(ServiceExists(kA), r.result == 1);
        std::string log = kInstallStart + kInstallOpen + kLocked + r.outcome;
        // A refused lock ends the run at once: its log has neither the clean-up nor the closing
        // line, and there is no lock to give back.
        if (r.result == 1) {
            log += ServiceLine("Installing service", a) + kCreated + kInstallFinished + kCleanUp +
                   kInstallEnd;
            EXPECT_EQ(Calls("UnlockServiceDatabase"), 1);
        } else {
            EXPECT_EQ(Calls("UnlockServiceDatabase"), 0);
        }
        EXPECT_EQ(Log(), log);
        // In the second round the lock would be held for another 1000 ms; it must not reach into
        // what comes after.
        db().ReleaseLock();
    }
}

TEST_F(ServiceSimTest, NewTagIsPlacedJustAfterOrBeforeItsAnchor) {
    struct Row {
        uint32_t position;
        const char* where;
        // The whole value, count first. The list before is {3, 7, 10, 4}, so the new tag 11 makes
        // the count 4 and stands right behind or right before 10; the last 4 is a tag.
        std::vector<uint32_t> list;
    } rows[] = {
        {StartJustAfter, "just after ", {4, 7, 10, 11, 4}},
        {StartJustBefore, "just before ", {4, 7, 11, 10, 4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.where);
        Track(kA);
        // Each round needs the same numbers: without the old list the anchor gets tag 10 again,
        // from the 9 written next.
        machine().RemoveRegistryTree(os::kHkeyLocalMachine, kListKey);
        ASSERT_TRUE(SetValue(kListKey, kGroup.c_str(), os::kRegBinary, Words({3, 7, 9, 4})));
        Existing(kAnchor, kGroup);  // tag 10: one above the group's highest
        ASSERT_TRUE(SetValue(kListKey, kGroup.c_str(), os::kRegBinary, Words({3, 7, 10, 4})));
        StartLog();
        ServiceData a = Service(kA);
        SetGroup(a, kGroup);
        // The anchor is given by name, while the list and the log use its tag; the install has to
        // look up 10 for it.
        SetStartOrder(a, r.position, kAnchor);
        int32_t result = 0;
        EXPECT_EQ(InstallNTServices(&a, 1, &result), 1);
        EXPECT_EQ(GetValue(kListKey, kGroup.c_str()), (Value{os::kRegBinary, Words(r.list)}));
        EXPECT_EQ(Log(), kInstallStart + kInstallOpen + ServiceLine("Installing service", a) +
                             kCreated +
                             Line(5, "New service tag 11 has been inserted into " + kGroup +
                                         " group " + r.where + " tag 10. [OK]") +
                             kInstallFinished + kCleanUp + kInstallEnd);
        // The next round creates the anchor again, under the same name.
        Remove(kAnchor);
    }
}

TEST_F(ServiceSimTest, RemovalAfterAManagerDeletesWithoutStopping) {
    const ServiceData manager = Existing(kA);
    const ServiceData other = Existing(kB);
    ASSERT_TRUE(db().SetState(kA, os::kServiceRunning));
    ASSERT_TRUE(db().SetState(kB, os::kServiceRunning));
    zor::Run().ManagerNames = {kA};
    db().calls.clear();
    StartLog();
    // The manager stands first. Deleting it puts NeedReboot into the word, and the service after
    // it is then deleted without a stop control, although no manager list names it.
    const ServiceData records[2] = {manager, other};
    int32_t result = 0;
    EXPECT_EQ(UninstallNTServices(records, 2, &result), 1);
    EXPECT_EQ(result, NeedReboot);
    EXPECT_EQ(db().calls, (std::vector<std::string>{"DeleteService " + kA, "DeleteService " + kB}));
    // Still running, so only marked for deletion.
    ASSERT_NE(db().Find(kB), nullptr);
    EXPECT_TRUE(db().Find(kB)->markedForDelete);
    const std::string deleted = "[Trying to delete service.][OK]";
    EXPECT_EQ(Log(), Line(2, "<UninstallNTServices> Inicio Funci\xF3n") +
                         Line(3, "[Deleting service: " + kA + "]") + deleted +
                         Line(3, "[Deleting service: " + kB + "]") + deleted +
                         Line(2, "<UninstallNTServices> Fin Funci\xF3n"));
}

TEST_F(ServiceSimTest, RemovalTakesThePlacedTagOutOfItsGroup) {
    Existing(kAnchor, kGroup);             // tag 1
    ServiceData a = Existing(kA, kGroup);  // tag 2
    // The value has a count of 2 and the tags 1 and 2. Taking out tag 2 must also lower the count,
    // which leaves {1, 1}: one tag, the anchor's.
    ASSERT_TRUE(SetValue(kListKey, kGroup.c_str(), os::kRegBinary, Words({2, 1, 2})));
    SetStartOrder(a, StartJustAfter, kAnchor);
    StartLog();
    int32_t result = 0;
    EXPECT_EQ(UninstallNTServices(&a, 1, &result), 1);
    EXPECT_FALSE(ServiceExists(kA));
    EXPECT_EQ(GetValue(kListKey, kGroup.c_str()), (Value{os::kRegBinary, Words({1, 1})}));
    // The two lines are searched as one string, which proves the order: the list is put right
    // first, then the service is deleted.
    EXPECT_NE(Log().find(Line(3, "<UninstallNTServices> Service tag 2 has been removed from " +
                                     kGroup + " group order list [OK].") +
                         Line(3, "[Deleting service: " + kA + "]")),
              std::string::npos);
}

TEST_F(ServiceSimTest, UpgradeWaitsForTheLockAndReconfigures) {
    ServiceData a = Existing(kA);
    std::snprintf(a.DisplayName, sizeof a.DisplayName, "%s", "New display name");
    db().HoldLockFor(7000);
    StartLog();
    const uint32_t start = Now();
    // With NeedReboot going in, no time is spent on stops and starts, so the clock below shows the
    // wait for the lock alone. The tries come at 0, 5000 and 10000 ms, and the lock is free from
    // 7000 on.
    int32_t result = NeedReboot;  // nothing is stopped or started
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    // Taken at the second retry, 10 s after the first try.
    EXPECT_EQ(Now() - start, 10000u);
    ASSERT_NE(db().Find(kA), nullptr);
    EXPECT_EQ(db().Find(kA)->displayName, "New display name");
    EXPECT_EQ(Log(), kUpgradeStart + kUpgradeOpen + ServiceLine("Upgrading service", a) + kLocked +
                         "[After 2 attemps, SCM db has been locked successfully]" + kChanged +
                         kUpgradeFinished + kCleanUp + kUpgradeEnd);
    EXPECT_EQ(progress, std::vector<std::string>{"Upgrading service: Operation 1/100.\n"});
}

TEST_F(ServiceSimTest, UpgradeWhoseStopTimesOutAsksForARebootAndStartsNothing) {
    Existing(kB);  // the manager
    ServiceData a = Existing(kA);
    ASSERT_TRUE(db().SetState(kA, os::kServiceRunning));
    ASSERT_TRUE(db().SetState(kB, os::kServiceRunning));
    // The service takes the stop control and then stays pending for good; with a hint of 3000 ms
    // the wait gives up instead of going on for ever.
    sim::SimServiceBehaviour stuck;
    stuck.stopMs = sim::kSimForever;
    stuck.stopWaitHint = 3000;
    ASSERT_TRUE(db().SetBehaviour(kA, stuck));
    zor::Run().ManagerNames = {kB};
    std::snprintf(a.DisplayName, sizeof a.DisplayName, "%s", "Changed anyway");
    db().calls.clear();
    StartLog();
    int32_t result = 0;
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    // A stop that times out does not fail the upgrade. The new configuration is written all the
    // same and takes effect after the restart the word asks for.
    EXPECT_EQ(result, NeedReboot);
    EXPECT_EQ(db().Find(kA)->displayName, "Changed anyway");
    // The manager was stopped first; neither it nor the service is started.
    EXPECT_EQ(Calls("ControlService " + kB + " 1"), 1);
    EXPECT_EQ(Calls("ControlService " + kA + " 1"), 1);
    // The service never reached the stopped state, and the manager, though stopped properly, is
    // left for the restart as well.
    EXPECT_EQ(Calls("StartServiceA " + kA), 0);
    EXPECT_EQ(Calls("StartServiceA " + kB), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("No progress made while trying to stop service"), std::string::npos);
    EXPECT_NE(log.find(kChanged + kUpgradeFinished + kCleanUp + kUpgradeEnd), std::string::npos);
}

TEST_F(ServiceSimTest, UpgradeStopsTheManagersFirstAndStartsThemLast) {
    Existing(kB);  // the manager
    ServiceData a = Existing(kA);
    // These services must really start again at the end, so the simulated start is not to depend
    // on an image file.
    sim::SimServiceBehaviour quick;
    quick.requireImage = false;
    for (const std::string& name : {kA, kB}) {
        ASSERT_TRUE(db().SetBehaviour(name, quick));
        ASSERT_TRUE(db().SetState(name, os::kServiceRunning));
    }
    // The manager is stopped before the lock is taken and started after it is given back, as the
    // last call of all. A start while the database is locked would be refused.
    zor::Run().ManagerNames = {kB};
    db().calls.clear();
    int32_t result = 0;
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    EXPECT_EQ(result, 0);
    // The lock is let go before the service starts.
    EXPECT_EQ(db().calls,
              (std::vector<std::string>{"ControlService " + kB + " 1", "LockServiceDatabase",
                                        "ControlService " + kA + " 1", "ChangeServiceConfigA " + kA,
                                        "UnlockServiceDatabase", "StartServiceA " + kA,
                                        "StartServiceA " + kB}));
    EXPECT_EQ(db().Find(kA)->state, os::kServiceRunning);
    EXPECT_EQ(db().Find(kB)->state, os::kServiceRunning);
}

TEST_F(ServiceSimTest, UpgradePlacesTheTagAnew) {
    Existing(kAnchor, kGroup);             // tag 1
    ServiceData a = Existing(kA, kGroup);  // tag 2
    // The service stands before its anchor: a count of 2, then tag 2, then tag 1. The upgrade has
    // to move it behind the anchor, so a list left untouched would fail the test.
    ASSERT_TRUE(SetValue(kListKey, kGroup.c_str(), os::kRegBinary, Words({2, 2, 1})));
    SetStartOrder(a, StartJustAfter, kAnchor);
    StartLog();
    int32_t result = NeedReboot;
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    // The old tag leaves the list; the one the manager assigns now follows the anchor.
    ASSERT_NE(db().Find(kA), nullptr);
    // The tag is read back and not assumed, as the manager assigns a new one with the change of
    // configuration. Zero would mean a service without a tag.
    const uint32_t tag = db().Find(kA)->tag;
    ASSERT_NE(tag, 0u);
    EXPECT_EQ(GetValue(kListKey, kGroup.c_str()), (Value{os::kRegBinary, Words({2, 1, tag})}));
    // The order of the lines matters: the old tag leaves the list before the change, and the new
    // one can be placed only after it. The two spaces before "tag 1" are in the log.
    EXPECT_EQ(Log(),
              kUpgradeStart + kUpgradeOpen + ServiceLine("Upgrading service", a) +
                  Line(3, "<UpgradeNTServices> Service tag 2 has been removed from " + kGroup +
                              " group order list [OK].") +
                  kChanged +
                  Line(5, "New service tag " + std::to_string(tag) + " has been inserted into " +
                              kGroup + " group just after  tag 1. [OK]") +
                  kUpgradeFinished + kCleanUp + kUpgradeEnd);
}

TEST_F(ServiceSimTest, ManagerThatWillNotStopLeavesEveryServiceAsItIs) {
    Existing(kB);  // the manager, which refuses the stop control
    ServiceData a = Existing(kA);
    sim::SimServiceBehaviour stubborn;
    stubborn.acceptsStop = false;
    stubborn.requireImage = false;
    ASSERT_TRUE(db().SetBehaviour(kB, stubborn));
    ASSERT_TRUE(db().SetState(kB, os::kServiceRunning));
    ASSERT_TRUE(db().SetState(kA, os::kServiceRunning));
    zor::Run().ManagerNames = {kB};
    // A refused stop control does not show up in the recorded calls, so the attempt on the manager
    // is proved by the log alone, and the list further down begins with the lock.
    db().calls.clear();
    StartLog();
    int32_t result = 0;
    EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
    EXPECT_EQ(result, NeedReboot);
    // The manager's stop was refused; once a restart is due nothing more is
    // stopped or started.
    EXPECT_NE(Log().find("[<StopService>Couldn\xB4t stop service. The requested control is not "
                         "valid for this service.]"),
              std::string::npos);
    EXPECT_EQ(db().calls,
              (std::vector<std::string>{"LockServiceDatabase", "ChangeServiceConfigA " + kA,
                                        "UnlockServiceDatabase"}));
    // The new configuration is stored, but the service goes on running; it was not even sent a
    // stop, because NeedReboot was set before its turn came.
    EXPECT_EQ(db().Find(kA)->state, os::kServiceRunning);
}

// A failed reconfiguration leaves the service with its tag, and its group's
// order with it at its old place.
TEST_F(ServiceSimTest, AFailedChangePutsTheTagBackWhereItWas) {
    Existing(kAnchor, kGroup);             // tag 1
    ServiceData a = Existing(kA, kGroup);  // tag 2
    // The count is 3 and tag 2 stands between 7 and 1. The upgrade takes it out before the change;
    // after the failure it must return to that place. Placing it after the anchor, as the record
    // asks, would give 7, 1, 2 and fail the test.
    ASSERT_TRUE(SetValue(kListKey, kGroup.c_str(), os::kRegBinary, Words({3, 7, 2, 1})));
    SetStartOrder(a, StartJustAfter, kAnchor);
    for (const os::DWORD error : {os::DWORD{1078}, os::DWORD{87}}) {
        SCOPED_TRACE(error);
        faults().Fail("ChangeServiceConfigA", error, "", 1);
        // With this flag the failed change does not fail the upgrade, which still answers 1. The
        // second round starts from the list the first one has put back.
        zor::Run().SetupFlags = ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV;
        int32_t result = NeedReboot;
        EXPECT_EQ(UpgradeNTServices(&a, 1, &result), 1);
        EXPECT_EQ(db().Find(kA)->tag, 2u);
        EXPECT_EQ(GetValue(kListKey, kGroup.c_str()), (Value{os::kRegBinary, Words({3, 7, 2, 1})}));
    }
}

class ManagersSimTest : public ServiceSimTest {
  protected:
    // kB a manager that runs, kC one stopped before the upgrade, kD one
    // never installed; kA the service upgraded.
    void SetUp() override {
        ServiceSimTest::SetUp();
        Existing(kB);
        Existing(kC);
        a_ = Existing(kA);
        // Tracked and then removed, so the name stands in ManagerNames while no such service
        // exists.
        Track(kD);
        Remove(kD);
        sim::SimServiceBehaviour quick;
        quick.requireImage = false;
        for (const std::string& name : {kA, kB, kC}) {
            ASSERT_TRUE(db().SetBehaviour(name, quick));
        }
        // Only kB runs, so it is the one manager the upgrade can stop and has to start again.
        ASSERT_TRUE(db().SetState(kB, os::kServiceRunning));
        zor::Run().ManagerNames = {kB, kC, kD};
        // The counts of calls in the tests then begin with the upgrade.
        db().calls.clear();
    }
    static inline const std::string kC = "ZORSetTestSvcC";
    static inline const std::string kD = "ZORSetTestSvcD";
    ServiceData a_;
};

TEST_F(ManagersSimTest, OnlyTheManagersTheUpgradeStoppedAreStartedAgain) {
    int32_t result = 0;
    EXPECT_EQ(UpgradeNTServices(&a_, 1, &result), 1);
    EXPECT_EQ(result, 0) << "a manager never installed is no reason for a restart";
    EXPECT_EQ(Calls("StartServiceA " + kB), 1);
    // kC was stopped before the upgrade began, and starting it would leave the machine in another
    // state than it was found in.
    EXPECT_EQ(Calls("StartServiceA " + kC), 0);
    EXPECT_EQ(db().Find(kB)->state, os::kServiceRunning);
    EXPECT_EQ(db().Find(kC)->state, os::kServiceStopped);
}

// The early returns start again what step 3 stopped and keep their result
// and lines: a lock refused after three tries (no clean-up, no closing
// line), a second manager open that fails (the closing line).
TEST_F(ManagersSimTest, AnEarlyReturnStartsTheStoppedManagersAgain) {
    // Four failures cover the first try and its three retries; with fewer, a retry would get the
    // lock and the upgrade would go on.
    faults().Fail("LockServiceDatabase", os::kErrorServiceDatabaseLocked, "", 4);
    StartLog();
    int32_t result = 0;
    EXPECT_EQ(UpgradeNTServices(&a_, 1, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(db().Find(kB)->state, os::kServiceRunning);
    EXPECT_EQ(db().Find(kC)->state, os::kServiceStopped);
    std::string log = Log();
    EXPECT_EQ(log.find(kUpgradeFinished), std::string::npos) << log;
    EXPECT_EQ(log.find(kUpgradeEnd), std::string::npos) << log;
    // The start of the managers is logged directly after the refused lock, so nothing else is done
    // between the two.
    EXPECT_NE(log.find("SCM db couldn't be locked successfully]" +
                       Line(5, "<StartStopServices> Inicio Funci\xF3n")),
              std::string::npos)
        << log;

    ASSERT_TRUE(db().SetState(kB, os::kServiceRunning));
    int opens = 0;
    // The name is tested first, so opens goes up for OpenSCManagerA alone and only the second of
    // these calls gets the error 5; 0 lets the others pass. The lambda holds opens by reference,
    // so it may not be called once this test has ended.
    faults().FailCall(1, true, [&opens](std::string_view op) -> os::DWORD {
        return op == "OpenSCManagerA" && ++opens == 2 ? 5 : 0;
    });
    StartLog();
    result = 0;
    EXPECT_EQ(UpgradeNTServices(&a_, 1, &result), 0);
    faults().Restart();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(db().Find(kB)->state, os::kServiceRunning);
    log = Log();
    EXPECT_NE(log.find("Couldn\xB4t open Service Control Manager]"), std::string::npos) << log;
    // The size is compared first because the subtraction is unsigned: for a log shorter than the
    // closing line it would wrap round to a huge position.
    EXPECT_TRUE(log.size() >= kUpgradeEnd.size() &&
                log.compare(log.size() - kUpgradeEnd.size(), kUpgradeEnd.size(), kUpgradeEnd) == 0)
        << log;
}

// A manager that cannot be started again then asks for a restart (here
// the lock another program holds refuses the start too).
TEST_F(ManagersSimTest, AStartThatFailsOnAnEarlyReturnAsksForARestart) {
    // The lock does not hinder the stop of kB, which comes before it, but it refuses both the
    // upgrade's own tries and the start that should undo the stop.
    db().HoldLockFor(sim::kSimForever);
    int32_t result = 0;
    EXPECT_EQ(UpgradeNTServices(&a_, 1, &result), 0);
    db().ReleaseLock();
    // The answer is 0 for the failed upgrade, and the word tells separately that a restart is
    // needed to get the manager running.
    EXPECT_EQ(result, NeedReboot);
    EXPECT_EQ(db().Find(kB)->state, os::kServiceStopped);
}

// After the memory failure of the clean-up the word keeps its -21 and the
// managers run again.
TEST_F(ManagersSimTest, TheMemoryFailureOfTheCleanUpStartsTheManagersAgain) {
    const std::string memory =
        "[Couldn\xB4t alloc memory for registry key data while upgrading NT services]";
    bool seen = false;
    // Which allocation belongs to the clean-up is not fixed, so each round makes a later one fail
    // until the log shows the message wanted. The limit of 2000 only keeps the loop from running
    // for ever.
    for (long k = 1; k < 2000 && !seen; ++k) {
        // A round that failed somewhere else may have left the manager stopped, and each upgrade
        // has to find it running.
        ASSERT_TRUE(db().SetState(kB, os::kServiceRunning));
        StartLog();
        int32_t result = 0;
        int32_t answer;
        {
            // The block ends the armed state before the test reads the log, which allocates memory
            // itself.
            ArmedAllocations armed(k, false);
            answer = UpgradeNTServices(&a_, 1, &result);
        }
        // This round hit another allocation; its outcome is not judged here.
        if (Log().find(memory) == std::string::npos) {
            continue;
        }
        seen = true;
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(result, ZOR_ERROR_ALLOC_MEMORY);
        EXPECT_EQ(db().Find(kB)->state, os::kServiceRunning);
    }
    // Without this check the test would pass when no round had reached the clean-up and nothing
    // had been compared.
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace zor::test
