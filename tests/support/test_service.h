// Services for tests, on either machine: the real test service program
// (tests/wine/test_service.cpp) under Wine, whose start and stop follow its
// command line, and a simulated service with the same behaviour on the
// simulated machine. A TestService creates one through the machine's own
// service control manager (no injected faults) and removes it again.
#pragma once

#include <string>

#include "platform/services.h"
#include "support/test_env.h"

namespace zor::test {

// How a test service behaves. Times in milliseconds.
struct TestServiceSpec {
    os::DWORD startMs = 0;            // start pending this long
    os::DWORD startWaitHint = 0;      // the wait hint it reports meanwhile
    os::DWORD startCheckPointMs = 0;  // the check point goes up this often (0: never)
    os::DWORD fallBackExitCode = 0;   // non-zero: the start ends stopped with this code
    os::DWORD stopMs = 0;
    os::DWORD stopWaitHint = 0;
    os::DWORD stopCheckPointMs = 0;
    // The service still answers running this long after taking the stop
    // control (part of stopMs).
    os::DWORD stopRunningMs = 0;
    bool acceptsStop = true;
    os::DWORD startType = os::kServiceDemandStart;
    std::string dependsOn;  // a service this one depends on
    // The program file the service runs: empty for the shared one, else a
    // Windows path the test service program is copied to and run from.
    std::string program;
};

// A service whose start (or stop) is pending for ms, reporting the wait hint
// and raising the check point every step ms.
TestServiceSpec PendingStart(os::DWORD ms, os::DWORD waitHint, os::DWORD step);
TestServiceSpec PendingStop(os::DWORD ms, os::DWORD waitHint, os::DWORD step);

// The image path of a service that behaves so: the test service program
// with its arguments (its program file written to the simulated machine).
std::string TestServiceImage(Machine& machine, const TestServiceSpec& spec);
// What the machine needs beyond the image path: the simulated service's
// behaviour; nothing on the real system.
void ConfigureTestService(Machine& machine, const std::string& name, const TestServiceSpec& spec);

class TestService {
  public:
    // Creates the service (removing a leftover of an earlier run first).
    TestService(Machine& machine, std::string name, const TestServiceSpec& spec);
    // Stops the service if it runs and deletes it.
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    bool created() const { return created_; }
    const std::string& name() const { return name_; }
    // The service's status (state 0 when it cannot be read).
    os::ServiceStatus Status();
    // Starts the service and waits on the machine's clock until it has left
    // start pending; true when it runs.
    bool StartAndWait();
    // True when the manager no longer knows the service.
    bool Gone();

  private:
    os::IServices& scm();
    Machine& machine_;
    std::string name_;
    os::SC_HANDLE manager_ = nullptr;
    bool created_ = false;
};

// Waits on the machine's clock (up to 30 s) while the service is pending;
// its last state, 0 when it cannot be read.
os::DWORD WaitSettled(Machine& machine, os::SC_HANDLE service);

// Removes a service of that name if one is left (stopped first).
void RemoveService(Machine& machine, const std::string& name);

}  // namespace zor::test
