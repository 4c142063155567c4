// Starting and stopping services on the simulated machine, whose virtual
// clock lets the tests assert the poll intervals and the time-out in
// milliseconds; and what Wine cannot show (dependent services running).
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_service_db.h"
#include "services/service_control.h"
#include "support/service_fixture.h"

namespace zor::test {
namespace {

class ServiceControlSimTest : public ServiceTest {
  protected:
    // The "Service Status" lines of a run's log: one per poll.
    static int Polls(const std::string& log, const char* function) {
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
    const std::vector<Row> rows = {{30000, 3000}, {0, 1000}, {5000, 1000}, {200000, 10000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.waitHint);
        for (bool start : {true, false}) {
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
            EXPECT_EQ(sim()->TickCount() - before, 3 * row.interval);
            const std::string log = Log();
            EXPECT_EQ(Polls(log, start ? "StartService" : "StopService"), 3) << log;
            handles_.clear();
        }
    }
}

TEST_F(ServiceControlSimTest, NoProgressFailsAtTheFirstPollAfterTheWaitHint) {
    TestServiceSpec spec;
    spec.startMs = sim::kSimForever;
    spec.startWaitHint = 5000;
    TestService svc(machine(), Name(), spec);
    const DWORD before = sim()->TickCount();
    EXPECT_EQ(StartService(Open(svc.name())), 0);
    // Polls every 1000 ms; at 5000 the wait hint has passed but not more.
    EXPECT_EQ(sim()->TickCount() - before, 6000u);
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
    EXPECT_EQ(sim()->TickCount() - before, 20000u);
}

TEST_F(ServiceControlSimTest, StartThatFallsBackToStoppedIsDoneWith) {
    TestServiceSpec spec = PendingStart(2500, 3000, 1000);
    spec.fallBackExitCode = 1067;
    TestService svc(machine(), Name(), spec);
    EXPECT_EQ(StartService(Open(svc.name())), 1);
    EXPECT_EQ(Log(), Line(5, "[Trying to start service]") +
                         Status(2, 0, "StartService", "Service Initial Status") +
                         Status(2, 0, "StartService", "Service Status") +
                         Status(2, 0, "StartService", "Service Status") +
                         Status(1, 0, "StartService", "Service Status") + "[OK]");
    EXPECT_EQ(svc.Status().dwWin32ExitCode, 1067u);
}

// Wine does not refuse the stop of a service that others depend on.
TEST_F(ServiceControlSimTest, StopFailsWhileDependentServicesRun) {
    TestService base(machine(), Name("Base"), {});
    TestServiceSpec spec;
    spec.dependsOn = base.name();
    TestService dependent(machine(), Name("Dependent"), spec);
    ASSERT_TRUE(base.StartAndWait());
    ASSERT_TRUE(dependent.StartAndWait());
    StartLog();
    EXPECT_EQ(StopService(Open(base.name())), 0);
    EXPECT_EQ(Log(), Line(5, "[Trying to stop service]") +
                         "[<StopService>Couldn\xB4t stop service because it has dependent services "
                         "running]");
    EXPECT_EQ(base.Status().dwCurrentState, os::kServiceRunning);
}

TEST_F(ServiceControlSimTest, DeleteWithNeedRebootSendsNoStopControl) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.StartAndWait());
    sim()->services().calls.clear();
    int32_t resultWord = NeedReboot;
    EXPECT_EQ(DeleteService(manager_.get(), svc.name().c_str(), &resultWord), 1);
    EXPECT_EQ(sim()->services().calls, std::vector<std::string>{"DeleteService " + svc.name()});
}

TEST_F(ServiceControlSimTest, DeleteOfARunningServiceThatAnswersInvalidFunction) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.StartAndWait());
    sim::SimServiceBehaviour b = sim()->services().Find(svc.name())->behaviour;
    b.deleteRunningError = os::kErrorInvalidFunction;
    b.acceptsStop = false;
    sim()->services().SetBehaviour(svc.name(), b);
    int32_t resultWord = 0;
    EXPECT_EQ(DeleteService(manager_.get(), svc.name().c_str(), &resultWord), 1);
    EXPECT_EQ(Log(), Line(3, "[Deleting service: " + svc.name() + "]") +
                         Line(5, "[Trying to stop service]") +
                         "[<StopService>Couldn\xB4t stop service. The requested control is not "
                         "valid for this service.][ERROR. Couldn\xB4t stop service][Trying to "
                         "delete service.][ERROR_INVALID_FUNCTION: Probably service was running "
                         "but it was delete OK][OK]");
    EXPECT_TRUE(sim()->services().Find(svc.name())->markedForDelete);
}

}  // namespace
}  // namespace zor::test
