// The service control manager's answers through the seam, on both machines
// (under Wine with the real test service program): the error numbers the
// core tells apart.
#include <string>

#include "support/service_fixture.h"

namespace zor::test {
namespace {

// Drives the service manager interface with real handles and compares the error numbers it
// answers. Start and Stop reduce the two calling styles to one number, 0 for success, so that a
// test can state a sequence of calls as a list of expected numbers. The order matters, since each
// answer depends on the state the calls before it left the service in.
class ServicesSeamTest : public ServiceTest {
  protected:
    os::IServices& scm() { return os::Services(); }
    DWORD Start(os::SC_HANDLE h) {
        DWORD e = 0;
        return scm().StartServiceA(h, &e) ? 0 : e;
    }
    DWORD Stop(os::SC_HANDLE h) {
        os::ServiceStatus s{};
        return scm().ControlService(h, os::kServiceControlStop, &s);
    }
};

TEST_F(ServicesSeamTest, CreateOpenAndDeleteAnswerWithTheManagersNumbers) {
    TestService svc(machine(), Name(), {});
    ASSERT_TRUE(svc.created());
    const std::string image = TestServiceImage(machine(), {});
    os::ServiceConfig c;
    c.serviceType = os::kServiceWin32OwnProcess;
    c.startType = os::kServiceDemandStart;
    c.errorControl = os::kServiceErrorNormal;
    c.binaryPathName = image.c_str();
    DWORD e = 0;
    EXPECT_EQ(
        scm().CreateServiceA(manager_.get(), svc.name().c_str(), os::kServiceAllAccess, c, &e),
        nullptr);
    EXPECT_EQ(e, os::kErrorServiceExists);
    // Clears the name first, so that the open below cannot find a service left behind under it.
    RemoveService(machine(), Name("Missing"));
    EXPECT_EQ(
        scm().OpenServiceA(manager_.get(), Name("Missing").c_str(), os::kServiceAllAccess, &e),
        nullptr);
    EXPECT_EQ(e, os::kErrorServiceDoesNotExist);

    // Deleted while a handle is open: marked, still open to that handle
    // and to new ones, neither deleted nor created again until it goes.
    const os::SC_HANDLE h = Open(svc.name());
    EXPECT_EQ(scm().DeleteService(h), 0u);
    // The first delete only marks the service while h is open, so the second one reports the mark.
    EXPECT_EQ(scm().DeleteService(h), os::kErrorServiceMarkedForDelete);
    EXPECT_NE(Open(svc.name()), nullptr);
    EXPECT_EQ(scm().ChangeServiceConfigA(h, os::ServiceConfig{}), os::kErrorServiceMarkedForDelete);
    EXPECT_EQ(
        scm().CreateServiceA(manager_.get(), svc.name().c_str(), os::kServiceAllAccess, c, &e),
        nullptr);
    EXPECT_EQ(e, os::kErrorServiceMarkedForDelete);
    // Letting go of the handles completes the deletion; h must not be used after this.
    handles_.clear();
    EXPECT_TRUE(svc.Gone());
}

TEST_F(ServicesSeamTest, StartAndStopAnswerWithTheManagersNumbers) {
    TestServiceSpec spec;
    // The slow start and stop keep each pending state open for 1500 ms, long enough for the second
    // Start or Stop to arrive inside it.
    spec.startMs = 1500;
    spec.startWaitHint = 3000;
    spec.stopMs = 1500;
    spec.stopWaitHint = 3000;
    TestService svc(machine(), Name(), spec);
    ASSERT_TRUE(svc.created());
    const os::SC_HANDLE h = Open(svc.name());
    EXPECT_EQ(Stop(h), os::kErrorServiceNotActive);
    EXPECT_EQ(Start(h), 0u);
    EXPECT_EQ(Start(h), os::kErrorServiceAlreadyRunning);  // start pending
    // The stop below is expected to succeed, so the service must first have left the pending
    // state.
    ASSERT_EQ(WaitSettled(machine(), h), os::kServiceRunning);
    EXPECT_EQ(Start(h), os::kErrorServiceAlreadyRunning);  // running
    EXPECT_EQ(Stop(h), 0u);
    EXPECT_EQ(Stop(h), os::kErrorServiceCannotAcceptCtrl);  // stop pending
}

TEST_F(ServicesSeamTest, StartRefusals) {
    TestServiceSpec disabled;
    disabled.startType = os::kServiceDisabled;
    TestService off(machine(), Name("Disabled"), disabled);
    EXPECT_EQ(Start(Open(off.name())), os::kErrorServiceDisabled);

    TestServiceSpec noStop;
    noStop.acceptsStop = false;
    TestService stubborn(machine(), Name("NoStop"), noStop);
    ASSERT_TRUE(stubborn.StartAndWait());
    // A running service that does not take stop answers with a different number from one whose
    // stop is already pending.
    EXPECT_EQ(Stop(Open(stubborn.name())), os::kErrorInvalidServiceControl);

    // A program that is not there.
    TestService missing(machine(), Name("NoProgram"), {});
    const os::SC_HANDLE h = Open(missing.name());
    os::ServiceConfig c;
    c.binaryPathName = "C:\\ZORSetTestNowhere\\none.exe";
    // The new image path is accepted although no such file exists; the error comes only when the
    // service is started.
    ASSERT_EQ(scm().ChangeServiceConfigA(h, c), 0u);
    EXPECT_EQ(Start(h), os::kErrorFileNotFound);
}

}  // namespace
}  // namespace zor::test
