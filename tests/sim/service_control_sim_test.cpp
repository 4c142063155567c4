// Starting and stopping services on the simulated machine, whose virtual
// clock lets the tests assert the poll intervals and the time-out in
// milliseconds; and what Wine cannot show (dependent services running).
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_service_db.h"
#include "services/service_control.h"
#include "support/service_fixture.h"
#include "support/tracing_services.h"

namespace zor::test {
namespace {

class ServiceControlSimTest : public ServiceTest {
  protected:
    // The "Service Status" lines of a run's log: one per poll.
    static int Polls(const std::string& log, const char* function) {
        // The mark does not match the "Service Initial Status" line, so the query made before the
        // first wait is not counted as a poll.
        const std::string mark = "[<" + std::string(function) + "> Service Status.";
        int n = 0;
        for (size_t at = 0; (at = log.find(mark, at)) != std::string::npos; at += mark.size()) {
            ++n;
        }
        return n;
    }
};

TEST_F(ServiceControlSimTest, WaitHintSetsThePollInterval) {
    struct Row {
        DWORD waitHint;
        DWORD interval;
    };
    // The interval is a tenth of the wait hint, kept between 1000 and 10000 ms: 30000 gives 3000,
    // 0 and 5000 (a tenth is 500) are raised to 1000, and 200000 (a tenth is 20000) is lowered to
    // 10000.
    const std::vector<Row> rows = {{30000, 3000}, {0, 1000}, {5000, 1000}, {200000, 10000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.waitHint);
        for (bool start : {true, false}) {
            // Each conditional below names a member and is assigned to, so the same lines fill the
            // start fields or the stop fields. With a hint of 30000 the service is pending for
            // 9000 ms and its check point moves every 1500 ms, so each poll sees progress. The
            // hint of 0 depends on that, as it leaves no time without progress.
            TestServiceSpec spec;
            // Three polls; the check point moves between any two of them.
            (start ? spec.startMs : spec.stopMs) = 3 * row.interval;
            (start ? spec.startWaitHint : spec.stopWaitHint) = row.waitHint;
            (start ? spec.startCheckPointMs : spec.stopCheckPointMs) = row.interval / 2;
            TestService svc(machine(), Name(std::to_string(row.waitHint)), spec);
            if (!start) {
                ASSERT_TRUE(svc.StartAndWait());
            }
            StartLog();
            const DWORD before = sim()->TickCount();
            const os::SC_HANDLE h = Open(svc.name());
            EXPECT_EQ(start ? StartService(h) : StopService(h), 1);
            // The virtual clock makes an exact comparison possible: three polls of 3000 ms are
            // 9000 ms, with nothing added for the run time of the test.
            EXPECT_EQ(sim()->TickCount() - before, 3 * row.interval);
            const std::string log = Log();
            EXPECT_EQ(Polls(log, start ? "StartService" : "StopService"), 3) << log;
            // The handles go before svc does and before the next round creates a service of the
            // same name. Windows keeps a deleted service until its last handle is closed.
            handles_.clear();
        }
    }
}

// A hint of 5000 ms gives polls every 1000 ms. The time-out needs more than the hint to have
// passed, so the fifth poll still waits and the sixth, at 6000 ms, gives up.
TEST_F(ServiceControlSimTest, NoProgressFailsAtTheFirstPollAfterTheWaitHint) {
    TestServiceSpec spec;
    spec.startMs = sim::kSimForever;
    spec.startWaitHint = 5000;
    TestService svc(machine(), Name(), spec);
    const DWORD before = sim()->TickCount();
    EXPECT_EQ(StartService(Open(svc.name())), 0);
    // Polls every 1000 ms; at 5000 the wait hint has passed but not more.
    EXPECT_EQ(sim()->TickCount() - before, 6000u);
    // Six polls, at 1000 to 6000 ms, each find the service in state 2, start pending. The query
    // before the first wait has a line of its own.
    std::string polls;
    for (int i = 0; i < 6; ++i) {
        polls += Status(2, 0, "StartService", "Service Status");
    }
    EXPECT_EQ(Log(), Line(5, "[Trying to start service]") +
                         Status(2, 0, "StartService", "Service Initial Status") + polls +
                         "[<StartService>ERROR: No progress made while trying to start service]");
}

TEST_F(ServiceControlSimTest, ProgressRestartsTheTimeOut) {
    // The check point moves every 4000 ms for as long as the service is
    // pending (20 s), longer than its wait hint of 5000 ms in all.
    TestServiceSpec spec = PendingStop(20000, 5000, 4000);
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.StartAndWait());
    const DWORD before = sim()->TickCount();
    EXPECT_EQ(StopService(Open(svc.name())), 1);
    // Polls come every 1000 ms, and the check point never stands still for more than 4000 ms,
    // below the 5000 allowed. A time-out counted from the start of the stop would have ended this
    // at 6000 ms.
    EXPECT_EQ(sim()->TickCount() - before, 20000u);
}

TEST_F(ServiceControlSimTest, StartThatFallsBackToStoppedEndsTheWaitAsAFailure) {
    TestServiceSpec spec = PendingStart(2500, 3000, 1000);
    // The exit code makes the simulated service end its start as stopped instead of running.
    spec.fallBackExitCode = 1067;
    TestService svc(machine(), Name(), spec);
    EXPECT_EQ(StartService(Open(svc.name())), 0);
    // The service is pending for 2500 ms and polled every 1000 ms: the polls at 1000 and 2000 find
    // state 2, the one at 3000 finds state 1, stopped. The wait ends there, without running into
    // the time-out.
    EXPECT_EQ(Log(), Line(5, "[Trying to start service]") +
                         Status(2, 0, "StartService", "Service Initial Status") +
                         Status(2, 0, "StartService", "Service Status") +
                         Status(2, 0, "StartService", "Service Status") +
                         Status(1, 0, "StartService", "Service Status") +
                         "[<StartService> Service stopped with an exit code. "
                         "Win32ExitCode=\"1067\"]");
    EXPECT_EQ(svc.Status().dwWin32ExitCode, 1067u);
}

// Wine does not refuse the stop of a service that others depend on.
TEST_F(ServiceControlSimTest, StopFailsWhileDependentServicesRun) {
    // Declared before the dependent service and so destroyed after it; the service that others
    // need goes last.
    TestService base(machine(), Name("Base"), {});
    TestServiceSpec spec;
    spec.dependsOn = base.name();
    TestService dependent(machine(), Name("Dependent"), spec);
    ASSERT_TRUE(base.StartAndWait());
    ASSERT_TRUE(dependent.StartAndWait());
    StartLog();
    EXPECT_EQ(StopService(Open(base.name())), 0);
    // No status line follows, because a refused control leaves nothing to wait for. In the string,
    // the escape \xB4 ends before the t, which is not a hexadecimal digit; a letter from a to f
    // there would be read as part of it.
    EXPECT_EQ(Log(), Line(5, "[Trying to stop service]") +
                         "[<StopService>Couldn\xB4t stop service because it has dependent services "
                         "running]");
    EXPECT_EQ(base.Status().dwCurrentState, os::kServiceRunning);
}

TEST_F(ServiceControlSimTest, DeleteWithNeedRebootSendsNoStopControl) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.StartAndWait());
    // Drops the calls of the set-up, as the comparison below is with the complete list.
    sim()->services().calls.clear();
    // The word is read as well as written. With NeedReboot already in it the running service is
    // deleted without a ControlService call before.
    int32_t resultWord = NeedReboot;
    EXPECT_EQ(DeleteService(manager_.get(), svc.name().c_str(), &resultWord), 1);
    EXPECT_EQ(sim()->services().calls, std::vector<std::string>{"DeleteService " + svc.name()});
}

TEST_F(ServiceControlSimTest, DeleteOfARunningServiceThatAnswersInvalidFunction) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.StartAndWait());
    // The behaviour is copied and put back with two fields changed, so the rest stays as svc was
    // created. Refusing the stop keeps the service running up to the deletion, which is what
    // brings out the chosen error.
    sim::SimServiceBehaviour b = sim()->services().Find(svc.name())->behaviour;
    b.deleteRunningError = os::kErrorInvalidFunction;
    b.acceptsStop = false;
    sim()->services().SetBehaviour(svc.name(), b);
    int32_t resultWord = 0;
    EXPECT_EQ(DeleteService(manager_.get(), svc.name().c_str(), &resultWord), 1);
    // The failed stop does not end the deletion, and the error that follows is taken as a deletion
    // done: the answer is 1 and the line ends in OK.
    EXPECT_EQ(Log(), Line(3, "[Deleting service: " + svc.name() + "]") +
                         Line(5, "[Trying to stop service]") +
                         "[<StopService>Couldn\xB4t stop service. The requested control is not "
                         "valid for this service.][ERROR. Couldn\xB4t stop service][Trying to "
                         "delete service.][ERROR_INVALID_FUNCTION: Probably service was running "
                         "but it was delete OK][OK]");
    EXPECT_TRUE(sim()->services().Find(svc.name())->markedForDelete);
}

// A stop whose control the service took while it still answers running
// (its status moves once its handler returns) is waited for, with the
// time-out of a service that makes no progress.
TEST_F(ServiceControlSimTest, AStopTakenWhileTheServiceStillRunsIsWaitedFor) {
    TestServiceSpec spec;
    spec.stopMs = 1500;
    spec.stopRunningMs = 800;
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.StartAndWait());
    StartLog();
    bool stopped = false;
    EXPECT_EQ(StopService(Open(svc.name()), &stopped), 1);
    EXPECT_TRUE(stopped);
    // The service answers running for its first 800 ms and is stopped after 1500. The query before
    // the wait therefore sees state 4, the poll at 1000 ms state 3, stop pending, and the poll at
    // 2000 ms state 1.
    EXPECT_EQ(Log(), Line(5, "[Trying to stop service]") +
                         Status(4, 1, "StopService", "Service Initial Status") +
                         Status(3, 0, "StopService", "Service Status") +
                         Status(1, 0, "StopService", "Service Status") + "[OK]");
    EXPECT_EQ(svc.Status().dwCurrentState, os::kServiceStopped);
}

TEST_F(ServiceControlSimTest, AStopThatKeepsAnsweringRunningTimesOut) {
    TestServiceSpec spec;
    spec.stopMs = 60000;
    spec.stopRunningMs = 60000;
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.StartAndWait());
    StartLog();
    // Starts as true so that the check below proves that a failed stop writes false.
    bool stopped = true;
    EXPECT_EQ(StopService(Open(svc.name()), &stopped), 0);
    EXPECT_FALSE(stopped);
    // The spec sets no wait hint for the stop, and one poll that finds the service still running
    // without progress ends the wait.
    EXPECT_EQ(Log(), Line(5, "[Trying to stop service]") +
                         Status(4, 1, "StopService", "Service Initial Status") +
                         Status(4, 1, "StopService", "Service Status") +
                         "[<StopService>ERROR: No progress made while trying to stop service]");
}

TEST_F(ServiceControlSimTest, StopTellsWhetherItStoppedARunningService) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.created());
    bool stopped = true;
    // Stopping a stopped service is a success, so the result alone cannot tell the two cases
    // apart. The flag does, for a caller that may start again just what it has stopped.
    EXPECT_EQ(StopService(Open(svc.name()), &stopped), 1);
    EXPECT_FALSE(stopped) << "it was stopped already";
    ASSERT_TRUE(svc.StartAndWait());
    EXPECT_EQ(StopService(Open(svc.name()), &stopped), 1);
    EXPECT_TRUE(stopped);
}

// The manager's answers for a service that fell back to stopped, with the
// exit codes a test chooses.
class ExitCodes : public TracingServices {
  public:
    ExitCodes(os::IServices& inner, os::DWORD win32, os::DWORD specific)
        : TracingServices(inner), win32_(win32), specific_(specific) {}
    // The inner manager answers first, and the codes are replaced only in a successful answer that
    // says stopped. Pending states pass through unchanged, so the wait itself runs as it would
    // without this class.
    os::DWORD QueryServiceStatus(os::SC_HANDLE s, os::ServiceStatus* st) override {
        const os::DWORD e = TracingServices::QueryServiceStatus(s, st);
        if (e == 0 && st->dwCurrentState == os::kServiceStopped) {
            st->dwWin32ExitCode = win32_;
            st->dwServiceSpecificExitCode = specific_;
        }
        return e;
    }

  private:
    os::DWORD win32_, specific_;
};

TEST_F(ServiceControlSimTest, AStartThatEndsStoppedFailsUnlessItsExitCodeIsZero) {
    struct Row {
        os::DWORD win32, specific;
        int32_t result;
        std::string end;
    };
    // A service that has done its work and stopped with code 0 counts as started. Of the other
    // two, 1066 is the Win32 code that points to the service's own code, so that line names both.
    const std::vector<Row> rows = {
        {0, 0, 1, "[OK]"},
        {1067, 0, 0, "[<StartService> Service stopped with an exit code. Win32ExitCode=\"1067\"]"},
        {1066, 42, 0,
         "[<StartService> Service stopped with an exit code. Win32ExitCode=\"1066\" "
         "ServiceSpecificExitCode=\"42\"]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.win32);
        TestServiceSpec spec = PendingStart(1500, 5000, 500);
        // This code only makes the simulated service fall back to stopped; the code StartService
        // sees is the row's, put in by ExitCodes.
        spec.fallBackExitCode = 1067;
        TestService svc(machine(), Name(std::to_string(row.win32)), spec);
        ASSERT_TRUE(svc.created());
        // The inner services are fetched before the scope replaces them, so the wrapper forwards
        // to the simulated manager and not to itself. The scope is declared after codes and so
        // ends first, which keeps the platform from pointing to a destroyed object.
        ExitCodes codes(os::Services(), row.win32, row.specific);
        os::Platform p = os::Current();
        p.services = &codes;
        const os::ScopedPlatform scope(p);
        StartLog();
        EXPECT_EQ(StartService(Open(svc.name())), row.result);
        const std::string log = Log();
        // Only the end of the log is compared: the service is pending for 1500 ms, so the second
        // poll, at 2000 ms, finds it stopped.
        EXPECT_TRUE(EndsWith(log, Status(1, 0, "StartService", "Service Status") + row.end)) << log;
        handles_.clear();
    }
}

}  // namespace
}  // namespace zor::test
