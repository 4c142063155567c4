/*
 * Creates, starts, watches and removes services for tests through the service control manager.
 * Calls go to the machine's own platform, not the one TestEnv installs, so injected faults don't
 * disturb them. A TestService removes any service of its name before creating its own and removes
 * that one in its destructor. Both ways end in Remove, which relies on WaitSettled and Missing to
 * poll with the machine's clock.
 */
#include "support/test_service.h"

#include <string>

namespace zor::test {

namespace {

using os::DWORD;

constexpr DWORD kSettleMs = 30000;  // the longest a test service takes to settle
// Polling step: 30000 / 100 allows at most 300 sleeps per wait.
constexpr DWORD kStepMs = 100;

}  // namespace

// Returns the state reached, or the pending state itself when the time runs out, so callers must
// compare with the state they want. A failed query gives 0, which is no service state.
DWORD WaitSettled(Machine& machine, os::SC_HANDLE service) {
    os::IClock& clock = *machine.platform().clock;
    os::ServiceStatus s{};
    for (DWORD waited = 0;; waited += kStepMs) {
        if (machine.platform().services->QueryServiceStatus(service, &s) != os::kErrorSuccess) {
            return 0;
        }
        if ((s.dwCurrentState != os::kServiceStartPending &&
             s.dwCurrentState != os::kServiceStopPending) ||
            waited >= kSettleMs) {
            return s.dwCurrentState;
        }
        clock.Sleep(kStepMs);
    }
}

namespace {

// True when the manager no longer knows the service, or (markedToo) when
// it is marked for deletion and goes with its last handle.
bool Missing(Machine& machine, os::SC_HANDLE manager, const std::string& name,
             bool markedToo = false) {
    os::IServices& scm = *machine.platform().services;
    DWORD e = 0;
    os::SC_HANDLE h = scm.OpenServiceA(manager, name.c_str(), os::kServiceAllAccess, &e);
    if (h != nullptr) {
        // A service marked for deletion can still be opened; deleting it
        // again tells.
        const bool marked = markedToo && scm.DeleteService(h) == os::kErrorServiceMarkedForDelete;
        scm.CloseServiceHandle(h);
        return marked;
    }
    // Other errors, such as a denied access, don't count as missing.
    return e == os::kErrorServiceDoesNotExist;
}

// Stops, deletes and waits until the service has gone.
void Remove(Machine& machine, os::SC_HANDLE manager, const std::string& name) {
    os::IServices& scm = *machine.platform().services;
    DWORD e = 0;
    os::SC_HANDLE h = scm.OpenServiceA(manager, name.c_str(), os::kServiceAllAccess, &e);
    if (h != nullptr) {
        // A service still starting is given time to finish first, since a stop request may be
        // refused in a pending state.
        if (WaitSettled(machine, h) == os::kServiceRunning) {
            os::ServiceStatus s{};
            if (scm.ControlService(h, os::kServiceControlStop, &s) == os::kErrorSuccess) {
                WaitSettled(machine, h);
            }
        }
        scm.DeleteService(h);
        // Must be closed before the wait below: a deleted service stays in the database until its
        // last handle is closed.
        scm.CloseServiceHandle(h);
    }
    os::IClock& clock = *machine.platform().clock;
    // Ends at once for a service that was never there, and gives up without a report after
    // kSettleMs.
    for (DWORD waited = 0; waited < kSettleMs && !Missing(machine, manager, name, true);
         waited += kStepMs) {
        clock.Sleep(kStepMs);
    }
}

}  // namespace

TestServiceSpec PendingStart(DWORD ms, DWORD waitHint, DWORD step) {
    TestServiceSpec spec;
    spec.startMs = ms;
    spec.startWaitHint = waitHint;
    spec.startCheckPointMs = step;
    return spec;
}

TestServiceSpec PendingStop(DWORD ms, DWORD waitHint, DWORD step) {
    TestServiceSpec spec;
    spec.stopMs = ms;
    spec.stopWaitHint = waitHint;
    spec.stopCheckPointMs = step;
    return spec;
}

// Failures are recorded with ADD_FAILURE because gtest's fatal assertions can't be used in a
// constructor. The object then exists with created_ not set to true.
TestService::TestService(Machine& machine, std::string name, const TestServiceSpec& spec)
    : machine_(machine), name_(std::move(name)) {
    DWORD e = 0;
    manager_ = scm().OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &e);
    if (manager_ == nullptr) {
        ADD_FAILURE() << "OpenSCManagerA: " << e;
        return;
    }
    Remove(machine_, manager_, name_);
    const std::string image = TestServiceImage(machine_, spec);
    std::string dependencies;
    if (!spec.dependsOn.empty()) {
        // A dependency list ends in two NULs: the one added here and the one c_str() supplies.
        dependencies = spec.dependsOn + '\0';
    }
    os::ServiceConfig c;
    c.serviceType = os::kServiceWin32OwnProcess;
    c.startType = spec.startType;
    c.errorControl = os::kServiceErrorNormal;
    c.binaryPathName = image.c_str();
    c.dependencies = dependencies.empty() ? nullptr : dependencies.c_str();
    c.displayName = name_.c_str();
    os::SC_HANDLE h = scm().CreateServiceA(manager_, name_.c_str(), os::kServiceAllAccess, c, &e);
    if (h == nullptr) {
        ADD_FAILURE() << "CreateServiceA " << name_ << ": " << e;
        return;
    }
    // Later calls open the service by name, so this handle isn't kept; left open, it would hold up
    // the deletion.
    scm().CloseServiceHandle(h);
    ConfigureTestService(machine_, name_, spec);
    created_ = true;
}

TestService::~TestService() {
    // Without a manager the constructor stopped before touching any service.
    if (manager_ != nullptr) {
        Remove(machine_, manager_, name_);
        scm().CloseServiceHandle(manager_);
    }
}

os::IServices& TestService::scm() {
    return *machine_.platform().services;
}

os::ServiceStatus TestService::Status() {
    // Stays zeroed when the service can't be opened, so a state of 0 means there is no status.
    os::ServiceStatus s{};
    DWORD e = 0;
    os::SC_HANDLE h = scm().OpenServiceA(manager_, name_.c_str(), os::kServiceAllAccess, &e);
    if (h != nullptr) {
        scm().QueryServiceStatus(h, &s);
        scm().CloseServiceHandle(h);
    }
    return s;
}

bool TestService::StartAndWait() {
    DWORD e = 0;
    os::SC_HANDLE h = scm().OpenServiceA(manager_, name_.c_str(), os::kServiceAllAccess, &e);
    if (h == nullptr) {
        return false;
    }
    const bool started = scm().StartServiceA(h, &e);
    // A refused start skips the wait; a service that settles in another state, or is still pending
    // at the limit, also gives false.
    const bool running = started && WaitSettled(machine_, h) == os::kServiceRunning;
    scm().CloseServiceHandle(h);
    return running;
}

bool TestService::Gone() {
    // Without markedToo, a service marked for deletion that can still be opened is not gone yet.
    return Missing(machine_, manager_, name_);
}

// For services without a TestService object; when the manager can't be opened it does nothing and
// reports nothing.
void RemoveService(Machine& machine, const std::string& name) {
    os::IServices& scm = *machine.platform().services;
    DWORD e = 0;
    os::SC_HANDLE manager = scm.OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &e);
    if (manager != nullptr) {
        Remove(machine, manager, name);
        scm.CloseServiceHandle(manager);
    }
}

}  // namespace zor::test
