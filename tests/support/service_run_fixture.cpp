/*
 * Builds service records and the log line expected for each, and gives tests a wrapper that counts
 * handles and locks and can make service changes throw. SetUp prepares the run state and directs
 * progress texts into the fixture's own list through a file-level pointer. Watch puts the wrapper
 * over the current platform when first called, and TearDown takes it away before the tracked
 * services are deleted. Services that a test creates go through Track, which clears leftovers
 * first and remembers the name for that deletion.
 */
#include "support/service_run_fixture.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/platform.h"

namespace zor::test {

namespace {

// The progress callback is a plain function and can't see the fixture, so it finds the list here.
// Null means no test is recording and the text is dropped.
std::vector<std::string>* g_progress = nullptr;

// The text is copied into the list, so the caller's buffer may change afterwards. It must not be
// null.
void ZORAPI RecordProgress(int32_t, int32_t, const char* text, void*) {
    if (g_progress != nullptr) {
        g_progress->push_back(text);
    }
}

// Cuts text that is too long to N - 1 characters and a NUL. Going through "%s" keeps percent signs
// in paths, such as %InstallPath%, from being read as formats.
template <size_t N>
void PutText(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// A one-element list: the name and two NULs.
template <size_t N>
void PutList(char (&field)[N], const std::string& text) {
    // Zeroing the field and then printing into N - 1 bytes leaves two NULs at the end even for
    // text that is too long: with N = 8, at most six characters are stored.
    std::memset(field, 0, N);
    std::snprintf(field, N - 1, "%s", text.c_str());
}

// Reads the first character, so the pointer itself must not be null; only empty text turns into
// "NULL".
std::string OrNull(const char* text) {
    return *text ? text : "NULL";
}

}  // namespace

// Fields not set here keep their value-initialised state, and the setters below fill them in.
// Service("net") shows as "net display" and runs C:\zt\net.exe.
ServiceData Service(const std::string& name) {
    ServiceData s{};
    s.Type = os::kServiceWin32OwnProcess;
    s.Start = os::kServiceDemandStart;
    s.ErrorControl = os::kServiceErrorNormal;
    PutText(s.SrvName, name);
    PutText(s.DisplayName, name + " display");
    PutText(s.ImagePath, "C:\\zt\\" + name + ".exe");
    return s;
}

void SetGroup(ServiceData& s, const std::string& group) {
    PutText(s.Group, group);
}
void SetDependOnGroup(ServiceData& s, const std::string& group) {
    PutList(s.DependOnGroup, group);
}
void SetDependOnService(ServiceData& s, const std::string& service) {
    PutList(s.DependOnService, service);
}
// ServiceLine words position 1 as "just after" the anchor and any other number as "just before"
// it.
void SetStartOrder(ServiceData& s, uint32_t position, const std::string& anchor) {
    s.StartOrderEnabled = true;
    s.StartOrderPosition = position;
    PutText(s.StartOrderService, anchor);
}
void SetCustomInstaller(ServiceData& s, const std::string& path) {
    s.UseCustomInstaller = 1;
    PutText(s.CustomInstallerPath, path);
}

// The order is printed only when it is enabled and has an anchor; otherwise it reads [DISABLED].
// Dependency lists print up to their first NUL, which is the whole list for those made by PutList.
// An empty installer path stays empty rather than becoming NULL.
std::string ServiceLine(const std::string& verb, const ServiceData& s) {
    std::string order = "[DISABLED]";
    if (s.StartOrderEnabled && *s.StartOrderService) {
        order = std::string("Start ") +
                (s.StartOrderPosition == 1 ? "just after " : "just before ") + s.StartOrderService;
    }
    return Line(4, "[" + verb + ": SrvName=" + s.SrvName + ", DisplayName=" + s.DisplayName +
                       ", Type=" + std::to_string(s.Type) + ", Start=" + std::to_string(s.Start) +
                       ", ErrorControl=" + std::to_string(s.ErrorControl) +
                       ", ImagePath=" + s.ImagePath + ", GROUP=" + OrNull(s.Group) +
                       ", DependsOnService=" + OrNull(s.DependOnService) +
                       ", (DependOnGroup=" + OrNull(s.DependOnGroup) +
                       "), StartName=" + OrNull(s.ObjectName) + ", GroupOrderList=" + order +
                       ", UseCustomInstaller=" + (s.UseCustomInstaller ? "yes" : "no") +
                       ", CustomInstallerPath=" + s.CustomInstallerPath + "]");
}

os::SC_HANDLE WatchedServices::OpenSCManagerA(const char* machine, const char* database,
                                              os::DWORD access, os::DWORD* error) {
    return Count(inner_.OpenSCManagerA(machine, database, access, error));
}
os::SC_LOCK WatchedServices::LockServiceDatabase(os::SC_HANDLE manager, os::DWORD* error) {
    os::SC_LOCK lock = inner_.LockServiceDatabase(manager, error);
    // A failed lock is not counted, and UnlockServiceDatabase takes off only successful unlocks,
    // so locks returns to 0 when each lock taken was released.
    locks += lock != nullptr ? 1 : 0;
    return lock;
}
os::DWORD WatchedServices::UnlockServiceDatabase(os::SC_LOCK lock) {
    const os::DWORD e = inner_.UnlockServiceDatabase(lock);
    locks -= e == 0 ? 1 : 0;
    return e;
}
os::SC_HANDLE WatchedServices::CreateServiceA(os::SC_HANDLE manager, const char* name,
                                              os::DWORD access, const os::ServiceConfig& config,
                                              os::DWORD* error) {
    // Throws before the call is passed on, so no service is made and no handle is counted.
    if (throwOnChange) {
        throw std::runtime_error("CreateServiceA");
    }
    // The caller's config is const, so the tag pointer is dropped in a copy. The caller's tag
    // variable is then left unwritten, as if no tag had been given.
    os::ServiceConfig passed = config;
    if (dropTags) {
        passed.tagId = nullptr;
    }
    return Count(inner_.CreateServiceA(manager, name, access, passed, error));
}
os::SC_HANDLE WatchedServices::OpenServiceA(os::SC_HANDLE manager, const char* name,
                                            os::DWORD access, os::DWORD* error) {
    return Count(inner_.OpenServiceA(manager, name, access, error));
}
os::DWORD WatchedServices::ChangeServiceConfigA(os::SC_HANDLE service,
                                                const os::ServiceConfig& config) {
    if (throwOnChange) {
        throw std::runtime_error("ChangeServiceConfigA");
    }
    os::ServiceConfig passed = config;
    if (dropTags) {
        passed.tagId = nullptr;
    }
    return inner_.ChangeServiceConfigA(service, passed);
}
bool WatchedServices::StartServiceA(os::SC_HANDLE service, os::DWORD* error) {
    return inner_.StartServiceA(service, error);
}
os::DWORD WatchedServices::ControlService(os::SC_HANDLE service, os::DWORD control,
                                          os::ServiceStatus* status) {
    return inner_.ControlService(service, control, status);
}
os::DWORD WatchedServices::QueryServiceStatus(os::SC_HANDLE service, os::ServiceStatus* status) {
    return inner_.QueryServiceStatus(service, status);
}
os::DWORD WatchedServices::DeleteService(os::SC_HANDLE service) {
    return inner_.DeleteService(service);
}
os::DWORD WatchedServices::CloseServiceHandle(os::SC_HANDLE handle) {
    const os::DWORD e = inner_.CloseServiceHandle(handle);
    // A close that fails leaves the count as it was.
    openHandles -= e == 0 ? 1 : 0;
    return e;
}

WatchedServices& ServiceRunTest::Watch() {
    // Later calls return the same wrapper, so the counts carry on and it is never wrapped around
    // itself.
    if (!watched_) {
        // os::Services() must be read before the scope below is made, so that the wrapper forwards
        // to the services that were current until then.
        watched_ = std::make_unique<WatchedServices>(os::Services());
        os::Platform watched = os::Current();
        watched.services = watched_.get();
        watchScope_ = std::make_unique<os::ScopedPlatform>(watched);
    }
    return *watched_;
}

void ServiceRunTest::SetUp() {
    RegistryTest::SetUp();
    zor::Run().OsKind = kOsNt6x64;
    zor::Run().SetupFlags = 0;
    g_progress = &progress;
    zor::Run().ProgressCallback = RecordProgress;
    zor::Run().ProgressTotal = 100;
    zor::Run().ProgressRemaining = 100;
    StartLog();
}

void ServiceRunTest::TearDown() {
    // The callback is not taken out of the run state here, so clearing the pointer is what stops
    // later progress from reaching this fixture's list.
    g_progress = nullptr;
    // The platform in this scope points at the wrapper, so the scope goes first. The deletions
    // below then use the services beneath, where throwOnChange and the counts play no part.
    watchScope_.reset();
    watched_.reset();
    DeleteTracked();
    RegistryTest::TearDown();
}

// Removing first gives the test a clean start when an earlier run left the service behind.
void ServiceRunTest::Track(const std::string& name) {
    Remove(name);
    tracked_.push_back(name);
}

void ServiceRunTest::Remove(const std::string& name) {
    os::DWORD e = 0;
    os::SC_HANDLE manager =
        os::Services().OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &e);
    if (manager != nullptr) {
        os::SC_HANDLE service =
            os::Services().OpenServiceA(manager, name.c_str(), os::kServiceAllAccess, &e);
        if (service != nullptr) {
            os::ServiceStatus status{};
            // Windows keeps a deleted service until it has stopped and its handles are closed,
            // hence the stop first. Its result is ignored, since a service that isn't running
            // refuses the control.
            os::Services().ControlService(service, os::kServiceControlStop, &status);
            os::Services().DeleteService(service);
            os::Services().CloseServiceHandle(service);
        }
        os::Services().CloseServiceHandle(manager);
    }
    // Runs even when no service could be opened, so a bare key under that name goes as well.
    machine().RemoveRegistryTree(os::kHkeyLocalMachine, ServiceKey(name));
}

void ServiceRunTest::DeleteTracked() {
    for (const std::string& name : tracked_) {
        Remove(name);
    }
    tracked_.clear();
}

// Tracks the name before creating, so the service is cleaned up whatever the test does next.
// Dependencies, start order and custom installer in the record are not applied.
bool ServiceRunTest::CreateExisting(const ServiceData& s) {
    Track(s.SrvName);
    os::DWORD e = 0;
    os::SC_HANDLE manager =
        os::Services().OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &e);
    if (manager == nullptr) {
        return false;
    }
    os::ServiceConfig config;
    config.serviceType = s.Type;
    config.startType = s.Start;
    config.errorControl = s.ErrorControl;
    config.binaryPathName = s.ImagePath;
    // An empty group is passed as a null pointer, meaning no group.
    config.loadOrderGroup = *s.Group ? s.Group : nullptr;
    config.displayName = s.DisplayName;
    os::DWORD tag = 0;
    // A tag is asked for only when there is a group and the system is not a real one; the number
    // itself is discarded.
    config.tagId = *s.Group && !OnRealSystem() ? &tag : nullptr;
    os::SC_HANDLE service =
        os::Services().CreateServiceA(manager, s.SrvName, os::kServiceAllAccess, config, &e);
    if (service != nullptr) {
        os::Services().CloseServiceHandle(service);
    }
    os::Services().CloseServiceHandle(manager);
    return service != nullptr;
}

// False covers every failed open, including a manager that could not be opened, not just a missing
// service.
bool ServiceRunTest::ServiceExists(const std::string& name) {
    os::DWORD e = 0;
    os::SC_HANDLE manager =
        os::Services().OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &e);
    if (manager == nullptr) {
        return false;
    }
    os::SC_HANDLE service =
        os::Services().OpenServiceA(manager, name.c_str(), os::kServiceAllAccess, &e);
    if (service != nullptr) {
        os::Services().CloseServiceHandle(service);
    }
    os::Services().CloseServiceHandle(manager);
    return service != nullptr;
}

// The path is relative to HKEY_LOCAL_MACHINE, which Remove passes separately.
std::string ServiceRunTest::ServiceKey(const std::string& name) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

}  // namespace zor::test
