// Starting, stopping and deleting services, on both machines: under Wine
// against the real service control manager and the test service program
// (the polls then take real seconds), on the simulated machine against its
// manager and virtual clock. The exact poll timing is asserted on the
// simulated machine alone (tests/sim/service_control_sim_test.cpp).
#include <string>
#include <vector>

#include "base/runstate.h"
#include "custominst/custom_installer.h"
#include "services/custom_installer_paths.h"
#include "services/service_control.h"
#include "support/custom_module.h"
#include "support/service_fixture.h"

namespace zor::test {
namespace {

using os::DWORD;

using ServiceControlTest = ServiceTest;

// The start must ride out the pending state instead of reporting success as soon as the manager
// accepts the request. The service is running by the time the call returns 1.
TEST_F(ServiceControlTest, StartWaitsWhileStartPendingUntilRunning) {
    TestServiceSpec spec = PendingStart(2500, 5000, 500);
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.created());
    EXPECT_EQ(StartService(Open(svc.name())), 1);
    const std::string log = Log();
    // A find result of 0 pins the text as the start of the log. Only the beginning and the end are
    // compared, since the number of status lines between them depends on how the polls fall. The
    // prefix stops inside the first polled status, which must still be 2, start pending.
    EXPECT_EQ(log.find(Line(5, "[Trying to start service]") +
                       Status(2, 0, "StartService", "Service Initial Status") +
                       "[<StartService> Service Status. CurrentStateCode=\"2\""),
              0u)
        << log;
    const std::string end = Status(4, 1, "StartService", "Service Status") + "[OK]";
    EXPECT_TRUE(EndsWith(log, end)) << log;
    EXPECT_EQ(svc.Status().dwCurrentState, os::kServiceRunning);
}

// The mirror image of the pending start: the initial status is 3, stop pending, and the last one
// 1, stopped.
TEST_F(ServiceControlTest, StopWaitsWhileStopPendingUntilStopped) {
    TestServiceSpec spec = PendingStop(2000, 4000, 500);
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.StartAndWait());
    StartLog();
    EXPECT_EQ(StopService(Open(svc.name())), 1);
    const std::string log = Log();
    // The prefix ends before the digit of the first polled state, so the test does not depend on
    // how far the stop has got by then.
    EXPECT_EQ(log.find(Line(5, "[Trying to stop service]") +
                       Status(3, 0, "StopService", "Service Initial Status") +
                       "[<StopService> Service Status. CurrentStateCode=\""),
              0u)
        << log;
    const std::string end = Status(1, 0, "StopService", "Service Status") + "[OK]";
    EXPECT_TRUE(EndsWith(log, end)) << log;
    EXPECT_EQ(svc.Status().dwCurrentState, os::kServiceStopped);
}

// A service that took the stop control but still answers running (its
// status moves only after its handler has returned) is waited for.
TEST_F(ServiceControlTest, AStopTakenWhileTheServiceStillAnswersRunningIsWaitedFor) {
    TestServiceSpec spec;
    spec.stopMs = 1500;
    // For the first 800 ms after taking the control the service still reports running, and it
    // stops at 1500 ms. A stop that took "running" for a refusal would fail here.
    spec.stopRunningMs = 800;
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.StartAndWait());
    StartLog();
    // The optional second argument tells the caller that this call stopped the service.
    bool stopped = false;
    EXPECT_EQ(StopService(Open(svc.name()), &stopped), 1);
    EXPECT_TRUE(stopped);
    const std::string log = Log();
    // State 4, running, as the initial status proves that the test met the case it is about.
    EXPECT_EQ(log.find(Line(5, "[Trying to stop service]") +
                       Status(4, 1, "StopService", "Service Initial Status")),
              0u)
        << log;
    const std::string end = Status(1, 0, "StopService", "Service Status") + "[OK]";
    EXPECT_TRUE(EndsWith(log, end)) << log;
    EXPECT_EQ(svc.Status().dwCurrentState, os::kServiceStopped);
}

TEST_F(ServiceControlTest, StartFailsWhenTheCheckPointDoesNotMoveForLongerThanTheWaitHint) {
    TestServiceSpec spec;
    spec.startMs = 4000;
    // The hint has to lie between one and two poll intervals for the log below: 1000 ms without
    // progress is within 1500, 2000 ms is not. The 4000 ms start keeps the service pending through
    // both polls.
    spec.startWaitHint = 1500;
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.created());
    EXPECT_EQ(StartService(Open(svc.name())), 0);
    const std::string log = Log();
    const std::string pending = Status(2, 0, "StartService", "Service Status");
    // Polled every 1000 ms: still in time after the first, more than the
    // wait hint without progress after the second.
    EXPECT_EQ(log, Line(5, "[Trying to start service]") +
                       Status(2, 0, "StartService", "Service Initial Status") + pending + pending +
                       "[<StartService>ERROR: No progress made while trying to start service]");
}

TEST_F(ServiceControlTest, StartPendingThatFallsBackToStoppedWithAnExitCodeFails) {
    TestServiceSpec spec = PendingStart(1500, 5000, 500);
    // The exit code must reach the log, so that a service that gave up can be told from one that
    // merely made no progress.
    spec.fallBackExitCode = 1067;
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.created());
    EXPECT_EQ(StartService(Open(svc.name())), 0);
    const std::string log = Log();
    const std::string end =
        Status(1, 0, "StartService", "Service Status") +
        "[<StartService> Service stopped with an exit code. Win32ExitCode=\"1067\"]";
    EXPECT_TRUE(EndsWith(log, end)) << log;
    EXPECT_EQ(svc.Status().dwCurrentState, os::kServiceStopped);
}

TEST_F(ServiceControlTest, StartOfARunningServiceSucceeds) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.StartAndWait());
    // Restarts the log after the setup, so that the exact comparison below sees only the call
    // under test.
    StartLog();
    EXPECT_EQ(StartService(Open(svc.name())), 1);
    EXPECT_EQ(Log(), Line(5, "[Trying to start service]") + "[Service is already running][OK]");
}

TEST_F(ServiceControlTest, StartOfADisabledServiceFailsWithTheSystemText) {
    TestServiceSpec spec;
    spec.startType = os::kServiceDisabled;
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.created());
    EXPECT_EQ(StartService(Open(svc.name())), 0);
    // The byte \xB4 is an accent in the single-byte Windows code page, not UTF-8. These escapes
    // must stay single bytes or the comparison fails. The message of error 1058 comes from Text
    // instead of a literal, because its wording belongs to the system.
    EXPECT_EQ(Log(), Line(5, "[Trying to start service]") +
                         "[<StartService> Error Couldn\xB4t start service. LastErrorCode=\"1058\" "
                         "ErrorMess:\"" +
                         Text(1058) + "\"]");
}

// Being stopped already is the state the caller asked for, so it counts as success, just as
// starting a running service does.
TEST_F(ServiceControlTest, StopOfAStoppedServiceSucceeds) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.created());
    EXPECT_EQ(StopService(Open(svc.name())), 1);
    EXPECT_EQ(Log(), Line(5, "[Trying to stop service]") + "[Service is already stopped][OK]");
}

TEST_F(ServiceControlTest, StopOfAServiceThatRefusesTheControlFails) {
    TestServiceSpec spec;
    // The service runs but takes no stop control. The call must return 0 at once with a fixed
    // text, without waiting for a stop that cannot come.
    spec.acceptsStop = false;
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.StartAndWait());
    StartLog();
    EXPECT_EQ(StopService(Open(svc.name())), 0);
    EXPECT_EQ(Log(), Line(5, "[Trying to stop service]") +
                         "[<StopService>Couldn\xB4t stop service. The requested control is not "
                         "valid for this service.]");
}

// Errors are sorted by what they mean for the caller. When a stop finds the service missing (1060)
// or marked for deletion (1072), nothing is left to stop and the result is 1. An invalid handle
// (6) or a service that cannot take the control now (1061) gives 0.
TEST_F(ServiceControlTest, ControlFailuresOfTheManagerAreReportedByNumber) {
    struct Row {
        const char* op;
        DWORD error;
        bool start;
        int result;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"StartServiceA", 0, true, 0, "[<StartService>Error GetLastError returns 0.]"},
        {"StartServiceA", 6, true, 0, "[Error: Handle de servicio no v\xE1lido.]"},
        {"ControlService", 1060, false, 1, "[Service doesn\xB4t exist][OK]"},
        {"ControlService", 1072, false, 1, "[Service is marked for deleted][OK]"},
        {"ControlService", 1061, false, 0,
         "[<StopService> Couldn\xB4t get control of service to stop and delete it. "
         "LastErrorCode=\"1061\" ErrorMess:\"" +
             Text(1061) + "\"]"},
    };
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.created());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.op) + " " + std::to_string(row.error));
        // Without this a fault would outlive its row. The first two rows fail the same call with
        // different errors, so the older one has to go first.
        faults().Clear();
        faults().Fail(row.op, row.error, svc.name());
        StartLog();
        const os::SC_HANDLE h = Open(svc.name());
        EXPECT_EQ(row.start ? StartService(h) : StopService(h), row.result);
        EXPECT_EQ(Log(),
                  Line(5, row.start ? "[Trying to start service]" : "[Trying to stop service]") +
                      row.text);
    }
}

TEST_F(ServiceControlTest, StatusQueryFailureEndsTheStart) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.created());
    // The fault hits the status query, not the start request. Without a status there is nothing to
    // wait on, so the call gives up with 0 before it logs an initial status.
    faults().Fail("QueryServiceStatus", 5, svc.name());
    EXPECT_EQ(StartService(Open(svc.name())), 0);
    EXPECT_EQ(Log(), Line(5, "[Trying to start service]") +
                         "[<StartService>Last Error Code=5. Couldn\xB4t get status of service]");
}

// The two refusals have separate texts: a null handle is reported on an NT system, and a valid
// handle is still refused once the system kind is a 9x one.
TEST_F(ServiceControlTest, NoHandleOrNoNtSystemIsRefused) {
    EXPECT_EQ(StartService(nullptr), 0);
    EXPECT_EQ(StopService(nullptr), 0);
    zor::Run().OsKind = kOs98;
    TestService svc(machine(), Name(), {});
    EXPECT_EQ(StartService(Open(svc.name())), 0);
    EXPECT_EQ(Log(), Line(5, "[Trying to start service]") + "Error, handle to service is NULL" +
                         Line(5, "[Trying to stop service]") + "Error, handle to service is NULL" +
                         Line(5, "[Trying to start service]") + "Error, system is not NT.");
    // Proves that the system check comes before the request to the manager: the service was not
    // started.
    EXPECT_EQ(svc.Status().dwCurrentState, os::kServiceStopped);
}

// NeedReboot in the result word means that a restart is due anyway, so the delete goes straight to
// the manager and leaves the running service alone. The word keeps its value.
TEST_F(ServiceControlTest, DeleteWithNeedRebootSendsNoStop) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.StartAndWait());
    // Opened before the delete on purpose. The service control manager only marks a service for
    // deletion while it runs or a handle to it is open, so this handle can still query the state
    // afterwards.
    const os::SC_HANDLE watcher = Open(svc.name());
    StartLog();
    int32_t resultWord = NeedReboot;
    EXPECT_EQ(DeleteService(manager_.get(), svc.name().c_str(), &resultWord), 1);
    EXPECT_EQ(Log(), Line(3, "[Deleting service: " + svc.name() + "]") +
                         "[Trying to delete service.][OK]");
    os::ServiceStatus s{};
    ASSERT_EQ(os::Services().QueryServiceStatus(watcher, &s), 0u);
    EXPECT_EQ(s.dwCurrentState, os::kServiceRunning);
    EXPECT_EQ(resultWord, NeedReboot);
    // The service goes once it is stopped and its last handle is closed.
    EXPECT_EQ(os::Services().ControlService(watcher, os::kServiceControlStop, &s), 0u);
    handles_.clear();
}

// With a clear result word the same delete stops the service first and waits for the stop to
// finish. With the stop done and the handles closed, the service is really gone, not just marked.
TEST_F(ServiceControlTest, DeleteStopsARunningServiceFirst) {
    TestServiceSpec spec = PendingStop(1500, 5000, 500);
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.StartAndWait());
    StartLog();
    int32_t resultWord = 0;
    EXPECT_EQ(DeleteService(manager_.get(), svc.name().c_str(), &resultWord), 1);
    // The stop writes its own lines between the opening of the delete and the request to the
    // manager, so the log shows the order of the two steps.
    const std::string log = Log();
    EXPECT_EQ(log.find(Line(3, "[Deleting service: " + svc.name() + "]") +
                       Line(5, "[Trying to stop service]") +
                       Status(3, 0, "StopService", "Service Initial Status")),
              0u)
        << log;
    const std::string end =
        Status(1, 0, "StopService", "Service Status") + "[OK][Trying to delete service.][OK]";
    EXPECT_TRUE(EndsWith(log, end)) << log;
    EXPECT_TRUE(svc.Gone());
}

TEST_F(ServiceControlTest, DeleteOfAMissingServiceSucceeds) {
    // Clears away a service that an earlier run may have left under this name, which would turn
    // the missing case into an ordinary delete.
    RemoveService(machine(), Name());
    int32_t resultWord = 0;
    EXPECT_EQ(DeleteService(manager_.get(), Name().c_str(), &resultWord), 1);
    EXPECT_EQ(Log(),
              Line(3, "[Deleting service: " + Name() + "]") + "[Service doesn\xB4t exist][OK]");
}

TEST_F(ServiceControlTest, DeleteRefusesMissingArguments) {
    int32_t resultWord = 0;
    EXPECT_EQ(DeleteService(manager_.get(), "", &resultWord), 0);
    EXPECT_EQ(DeleteService(manager_.get(), Name().c_str(), nullptr), 0);
    // The opening line is written before the arguments are checked, so a refused call still shows
    // which name it was given.
    EXPECT_EQ(Log(), Line(3, "[Deleting service: ]") + Line(4, "[ERROR: Incorrect parameters]") +
                         Line(3, "[Deleting service: " + Name() + "]") +
                         Line(4, "[ERROR: Incorrect parameters]"));
}

// The rows fail either the open or the delete itself. Error 1072, marked for deletion, counts as
// success in both places, and so does error 1 from the delete. Access denied (5) fails the call in
// both.
TEST_F(ServiceControlTest, DeleteFailuresOfTheManagerAreReportedByNumber) {
    struct Row {
        const char* op;
        DWORD error;
        int result;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"OpenServiceA", 1072, 1, "[Service is marked for deleted][OK]"},
        {"OpenServiceA", 5, 0, "[Last Error Code=5: Couldn\xB4t open service]"},
        {"DeleteService", 1072, 1, "[Trying to delete service.][Service is marked for deleted]"},
        {"DeleteService", 1, 1,
         "[Trying to delete service.][ERROR_INVALID_FUNCTION: Probably service was running but "
         "it was delete OK][OK]"},
        {"DeleteService", 5, 0,
         "[Trying to delete service.][Last Error Code=5. Couldn\xB4t delete service. " + Text(5) +
             "]"},
    };
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.created());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.op) + " " + std::to_string(row.error));
        faults().Clear();
        faults().Fail(row.op, row.error, svc.name(), 1);
        StartLog();
        // Set again for each row: it keeps the stop out of the way, so the log holds nothing but
        // the opening line and the row's text.
        int32_t resultWord = NeedReboot;
        EXPECT_EQ(DeleteService(manager_.get(), svc.name().c_str(), &resultWord), row.result);
        EXPECT_EQ(Log(), Line(3, "[Deleting service: " + svc.name() + "]") + row.text);
    }
}

// One bad name spoils the result but not the work. The missing service stands in the middle, so
// the second start shows that the loop went on past it.
TEST_F(ServiceControlTest, StartStopServicesGoesOnAfterAnUnknownName) {
    TestService first(machine(), Name("One"), {});
    TestService second(machine(), Name("Two"), {});
    ASSERT_TRUE(first.created() && second.created());
    RemoveService(machine(), Name("Missing"));
    const std::vector<std::string> names = {first.name(), Name("Missing"), second.name()};
    // The last argument chooses the direction: 1 starts, 0 stops. The result is 0 because one of
    // the three names could not be opened.
    EXPECT_EQ(StartStopServices(names, 3, 1), 0);
    EXPECT_EQ(first.Status().dwCurrentState, os::kServiceRunning);
    EXPECT_EQ(second.Status().dwCurrentState, os::kServiceRunning);
    StartLog();
    // The count, not the length of the vector, limits the work. With 1 only the first of the three
    // names is stopped.
    EXPECT_EQ(StartStopServices(names, 1, 0), 1);
    EXPECT_EQ(first.Status().dwCurrentState, os::kServiceStopped);
    const std::string log = Log();
    EXPECT_EQ(log.find(Line(5, "<StartStopServices> Inicio Funci\xF3n") +
                       Line(6, "[Trying to start or stop service.. SrvName:" + first.name() + "]") +
                       Line(5, "[Trying to stop service]")),
              0u)
        << log;
    const std::string end = "[OK]" + Line(5, "<StartStopServices> Fin Funci\xF3n");
    EXPECT_TRUE(EndsWith(log, end)) << log;
}

TEST_F(ServiceControlTest, StartStopServicesLogsEachName) {
    RemoveService(machine(), Name("Missing"));
    // Faults tied to a service name let one call meet a different error for each name. Running
    // (1056), stopped (1062) and marked (1072) are logged as fine, so the 0 below comes from the
    // missing service.
    faults().Fail("OpenServiceA", 1056, Name("Running"));
    faults().Fail("OpenServiceA", 1062, Name("Stopped"));
    faults().Fail("OpenServiceA", 1072, Name("Marked"));
    const std::vector<std::string> names = {Name("Running"), Name("Stopped"), Name("Marked"),
                                            Name("Missing")};
    EXPECT_EQ(StartStopServices(names, 4, 1), 0);
    auto trying = [](const std::string& n) {
        return Line(6, "[Trying to start or stop service.. SrvName:" + n + "]");
    };
    EXPECT_EQ(Log(), Line(5, "<StartStopServices> Inicio Funci\xF3n") + trying(Name("Running")) +
                         "[Service is already running][OK]" + trying(Name("Stopped")) +
                         "[Service is already stopped[OK]]" + trying(Name("Marked")) +
                         "[Service is marked for deleted][OK]" + trying(Name("Missing")) +
                         "[Last Error Code=1060: Couldn\xB4t open service]" +
                         Line(5, "<StartStopServices> Fin Funci\xF3n"));
}

// A name the manager does not know is looked up in CustomInstallerPaths and, if found there,
// started or stopped through that module. The module's record of calls then shows which entry
// points were used.
TEST_F(ServiceControlTest, StartStopServicesHandsAnUnknownServiceToItsCustomInstaller) {
    RemoveService(machine(), Name());
    const std::string path = Scratch() + "ci\\zorcim_ss.dll";
    ASSERT_TRUE(PlaceTestModule(machine(), path));
    // Drops any instance left from before, so that the loads and unloads counted at the end belong
    // to this test.
    ReleaseCustomInstaller();
    CustomInstallerPaths()[Name()] = path;
    // The stop entry point answers 0, a refusal, and "_0005_" then supplies the error number that
    // the log prints as 0x2A.
    ASSERT_TRUE(SetModuleResult(machine(), path, "_0009_", 0));
    ASSERT_TRUE(SetModuleResult(machine(), path, "_0005_", 0x2A));
    EXPECT_EQ(StartStopServices({Name()}, 1, 1), 1);
    EXPECT_EQ(StartStopServices({Name()}, 1, 0), 1);  // a failure here is only logged
    // The map outlives this call, so the entry is taken out again before it can redirect a later
    // lookup of the same name.
    CustomInstallerPaths().erase(Name());
    const std::string trying =
        Line(6, "[Trying to start or stop service.. SrvName:" + Name() + "]");
    EXPECT_EQ(
        Log(),
        Line(5, "<StartStopServices> Inicio Funci\xF3n") + trying +
            Line(0, "[Starting service " + Name() + " through custom installer " + path + "]") +
            "[OK]" + Line(5, "<StartStopServices> Fin Funci\xF3n") +
            Line(5, "<StartStopServices> Inicio Funci\xF3n") + trying +
            Line(0, "[Stopping service " + Name() + " through custom installer " + path + "]") +
            "[FAIL] LastError = 0x2A" + Line(5, "<StartStopServices> Fin Funci\xF3n"));
    const std::vector<std::string> calls = ModuleCalls(machine(), path);
    // Starting goes through "_0008_" and stopping through "_0009_", each once and with the service
    // name as its argument.
    EXPECT_EQ(CallsOf(calls, "_0008_"), std::vector<std::string>{"_0008_ " + Name()});
    EXPECT_EQ(CallsOf(calls, "_0009_"), std::vector<std::string>{"_0009_ " + Name()});
    // Each start or stop releases the instance: the module was loaded twice.
    EXPECT_EQ(CallsOf(calls, "unload").size(), 2u);
}

TEST_F(ServiceControlTest, StartStopServicesChecksItsArguments) {
    // A count larger than the vector is refused before any name is read, while a count of zero is
    // a success with nothing to do.
    EXPECT_EQ(StartStopServices({"a"}, 2, 1), 0);
    EXPECT_EQ(StartStopServices({}, 0, 1), 1);
    zor::Run().OsKind = kOsMe;
    EXPECT_EQ(StartStopServices({"a"}, 1, 0), 0);
    // Set only after the 9x call, which gives up on the system kind. The XP call passes that check
    // and so reaches the manager, which cannot be opened.
    faults().Fail("OpenSCManagerA", 5);
    zor::Run().OsKind = kOsXp;
    EXPECT_EQ(StartStopServices({"a"}, 1, 0), 0);
    // A call that ends at its arguments, the empty list included, writes no closing line. One that
    // fails on the system or the manager has entered the work proper and does write it.
    EXPECT_EQ(Log(), Line(5, "<StartStopServices> Inicio Funci\xF3n") +
                         Line(6, "[ERROR: Incorrect parameters]") +
                         Line(5, "<StartStopServices> Inicio Funci\xF3n") +
                         Line(6, "[No service data to stop]") +
                         Line(5, "<StartStopServices> Inicio Funci\xF3n") +
                         Line(6, "[ERROR: Operating system not recognized]") +
                         Line(5, "<StartStopServices> Fin Funci\xF3n") +
                         Line(5, "<StartStopServices> Inicio Funci\xF3n") +
                         Line(6, "[Last Error Code=5. Couldn\xB4t open Service Control Manager]") +
                         Line(5, "<StartStopServices> Fin Funci\xF3n"));
}

}  // namespace
}  // namespace zor::test
