/*
 * Answers the service manager's calls for one process on top of the machine's service database. A
 * handle is a number that leads to the manager or to a service name; calls that act on an open
 * service pass through LookupService, which brings the database up to the current tick before it
 * finds the name. Calls that change something check everything they refuse first, then note
 * themselves in the database's call list and save. Opening and closing keep each service's
 * openHandles count, on which the database relies to let a service marked for deletion go.
 */
#include "platform/sim/sim_services.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/sim/sim_registry_tree.h"
#include "platform/text_case.h"

namespace zor::sim {

using os::kErrorInvalidHandle;
using os::kErrorInvalidParameter;
using os::kErrorSuccess;

namespace {

constexpr DWORD kRpcServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE
// Characters without the closing NUL: a name of 256 is accepted, one of 257 refused.
constexpr size_t kMaxServiceName = 256;

bool IsDriver(DWORD type) {
    return type == os::kServiceKernelDriver || type == os::kServiceFileSystemDriver;
}

// A service type the manager accepts: a driver, or a Win32 service that may
// interact with the desktop.
bool ValidType(DWORD type) {
    // Driver types are compared whole, so the interactive flag is accepted with a Win32 service
    // only.
    return (type == os::kServiceKernelDriver || type == os::kServiceFileSystemDriver) ||
           IsWin32Service(type);
}

// The start type and error control a service of that type may have.
bool ValidStart(DWORD type, DWORD start) {
    // The start types run without a gap from boot to disabled, so one upper limit covers them all.
    // Boot and system start are left to drivers.
    if (start > os::kServiceDisabled) {
        return false;
    }
    return IsDriver(type) || (start != os::kServiceBootStart && start != os::kServiceSystemStart);
}

bool ValidErrorControl(DWORD errorControl) {
    return errorControl <= os::kServiceErrorCritical;
}

// 123 for a name the manager refuses, 87 for none.
DWORD CheckName(const char* name) {
    if (name == nullptr) {
        return kErrorInvalidParameter;
    }
    const size_t n = std::strlen(name);
    // A backslash would also split the service's registry key into nested ones when the
    // configuration is written.
    if (n == 0 || n > kMaxServiceName || std::strpbrk(name, "\\/") != nullptr) {
        return os::kErrorInvalidName;
    }
    return kErrorSuccess;
}

// A dependency list (NUL-separated names ending in an empty one) split into
// services and groups ('+' in front).
void SplitDependencies(const char* list, std::vector<std::string>* services,
                       std::vector<std::string>* groups) {
    // Cleared first, so a null or empty list leaves no dependencies; a caller that wants to keep
    // the old ones must not call this.
    services->clear();
    groups->clear();
    // "A", "+B" and the closing empty name give the service A and the group B. A '+' with nothing
    // behind it is skipped.
    for (const char* p = list; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        if (*p == '+') {
            if (p[1] != '\0') {
                groups->push_back(p + 1);
            }
        } else {
            services->push_back(p);
        }
    }
}

// Another service's name or display name that the display name would repeat.
bool DisplayNameTaken(SimServiceDb& db, const std::string& self, const std::string& display) {
    if (display.empty()) {
        return false;
    }
    for (const SimService* s : db.List()) {
        // A service may carry its own name as its display name, so it is not compared with itself.
        if (RegFold(s->name) == RegFold(self)) {
            continue;
        }
        if (RegFold(s->name) == RegFold(display) || RegFold(s->displayName) == RegFold(display)) {
            return true;
        }
    }
    return false;
}

}  // namespace

SimServices::~SimServices() {
    bool any = false;
    for (const auto& [value, h] : handles_) {
        if (!h.manager) {
            if (SimService* s = Db().Find(h.name)) {
                // The process gives back the handles it left open, as if each had been closed.
                --s->openHandles;
                any = true;
            }
        }
    }
    // A lock still held here goes too; otherwise the database would stay locked with no one left
    // to release it.
    if (lock_ != nullptr) {
        Db().lockedHere = false;
    }
    if (any) {
        // Run once after all the counts are lowered, so marked services whose last handle this was
        // can go.
        Db().Update();
    }
}

os::SC_HANDLE SimServices::NewHandle(Handle handle) {
    // Numbers only go up and are not reused, so a closed handle does not come to mean a later one.
    const uintptr_t value = next_;
    next_ += 4;
    handles_[value] = std::move(handle);
    return reinterpret_cast<os::SC_HANDLE>(value);
}

bool SimServices::IsManager(os::SC_HANDLE handle) const {
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    return it != handles_.end() && it->second.manager;
}

DWORD SimServices::LookupService(os::SC_HANDLE handle, SimService** service) {
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    // A manager handle names no service and is refused just like an unknown one.
    if (it == handles_.end() || it->second.manager) {
        return kErrorInvalidHandle;
    }
    // Update comes before Find because it may remove entries. The pointer then stays good through
    // the call: the open handle keeps the count above zero, so a later Update does not take the
    // service away.
    Db().Update();
    *service = Db().Find(it->second.name);
    // The handle can outlive its service, for one when a restart has removed it; the handle is
    // then invalid.
    return *service ? kErrorSuccess : kErrorInvalidHandle;
}

os::SC_HANDLE SimServices::OpenSCManagerA(const char* machineName, const char* databaseName, DWORD,
                                          DWORD* error) {
    // An empty machine name means this machine, like null.
    if (machineName != nullptr && *machineName != '\0') {
        *error = kRpcServerUnavailable;
        return nullptr;
    }
    // Null stands for the active database; an empty name does not, and is refused like any other.
    if (databaseName != nullptr && !EqualsNoCase(databaseName, "ServicesActive")) {
        *error = os::kErrorDatabaseDoesNotExist;
        return nullptr;
    }
    Handle h;
    h.manager = true;
    return NewHandle(h);
}

os::SC_LOCK SimServices::LockServiceDatabase(os::SC_HANDLE manager, DWORD* error) {
    if (!IsManager(manager)) {
        *error = kErrorInvalidHandle;
        return nullptr;
    }
    SimServiceDb& db = Db();
    // The lock is refused to its own holder as well; it does not nest.
    if (db.LockHeldByOther() || db.lockedHere) {
        *error = os::kErrorServiceDatabaseLocked;
        return nullptr;
    }
    db.lockedHere = true;
    db.calls.push_back("LockServiceDatabase");
    // Taken from the same numbers as the handles but not entered in handles_, so a lock passed as
    // a handle is not found.
    lock_ = reinterpret_cast<os::SC_LOCK>(next_);
    next_ += 4;
    return lock_;
}

DWORD SimServices::UnlockServiceDatabase(os::SC_LOCK lock) {
    // Null is tested by itself because lock_ is null while nothing is locked, and the comparison
    // alone would accept it.
    if (lock == nullptr || lock != lock_) {
        return os::kErrorInvalidServiceLock;
    }
    lock_ = nullptr;
    Db().lockedHere = false;
    try {
        Db().calls.push_back("UnlockServiceDatabase");
    } catch (const std::bad_alloc&) {
        // The release itself never fails; only the call list misses it.
    }
    return kErrorSuccess;
}

os::SC_HANDLE SimServices::CreateServiceA(os::SC_HANDLE manager, const char* serviceName, DWORD,
                                          const os::ServiceConfig& config, DWORD* error) {
    auto fail = [error](DWORD e) {
        *error = e;
        return static_cast<os::SC_HANDLE>(nullptr);
    };
    if (!IsManager(manager)) {
        return fail(kErrorInvalidHandle);
    }
    DWORD e = CheckName(serviceName);
    if (e != kErrorSuccess) {
        return fail(e);
    }
    // A tag has meaning only within a load-order group, so asking for one without naming a group
    // is refused. The program file is not looked for until the service is started.
    if (config.binaryPathName == nullptr || *config.binaryPathName == '\0' ||
        !ValidType(config.serviceType) || !ValidStart(config.serviceType, config.startType) ||
        !ValidErrorControl(config.errorControl) ||
        (config.tagId != nullptr &&
         (config.loadOrderGroup == nullptr || *config.loadOrderGroup == '\0'))) {
        return fail(kErrorInvalidParameter);
    }
    SimServiceDb& db = Db();
    // Lets a marked service that is stopped and closed go first, so that its name is free again.
    db.Update();
    if (const SimService* existing = db.Find(serviceName)) {
        return fail(existing->markedForDelete ? os::kErrorServiceMarkedForDelete
                                              : os::kErrorServiceExists);
    }
    const std::string display = config.displayName ? config.displayName : "";
    // The new service's own name must not repeat another's display name either, so both texts are
    // checked.
    if (DisplayNameTaken(db, serviceName, display) ||
        DisplayNameTaken(db, serviceName, serviceName)) {
        return fail(os::kErrorDuplicateServiceName);
    }
    SimService s;
    s.name = serviceName;
    s.type = config.serviceType;
    s.start = config.startType;
    s.errorControl = config.errorControl;
    s.imagePath = config.binaryPathName;
    s.displayName = display;
    s.group = config.loadOrderGroup ? config.loadOrderGroup : "";
    if (config.serviceStartName != nullptr) {
        // A driver without an account keeps an empty text, and the registry key then gets no
        // ObjectName value.
        s.objectName = config.serviceStartName;
    } else if (IsWin32Service(s.type)) {
        s.objectName = "LocalSystem";
    }
    SplitDependencies(config.dependencies, &s.dependOnService, &s.dependOnGroup);
    if (config.tagId != nullptr) {
        s.tag = db.NewTag(s.group);
        *config.tagId = s.tag;
    }
    s.since = db.Now();
    // Counts the handle returned below; it is set before Add so that the entry is never in the
    // database without it.
    s.openHandles = 1;
    db.calls.push_back("CreateServiceA " + s.name);
    // The handle takes the name now, since the move below empties s.
    Handle h;
    h.name = s.name;
    db.Add(std::move(s));
    return NewHandle(h);
}

os::SC_HANDLE SimServices::OpenServiceA(os::SC_HANDLE manager, const char* serviceName, DWORD,
                                        DWORD* error) {
    if (!IsManager(manager)) {
        *error = kErrorInvalidHandle;
        return nullptr;
    }
    const DWORD e = CheckName(serviceName);
    if (e != kErrorSuccess) {
        *error = e;
        return nullptr;
    }
    SimServiceDb& db = Db();
    // Without this a marked service that is already due to go would still be found and opened.
    db.Update();
    SimService* s = db.Find(serviceName);
    if (s == nullptr) {
        *error = os::kErrorServiceDoesNotExist;
        return nullptr;
    }
    // A service marked for deletion is opened all the same until it goes.
    ++s->openHandles;
    Handle h;
    h.name = s->name;
    return NewHandle(h);
}

DWORD SimServices::ChangeServiceConfigA(os::SC_HANDLE service, const os::ServiceConfig& config) {
    SimService* s = nullptr;
    DWORD e = LookupService(service, &s);
    if (e != kErrorSuccess) {
        return e;
    }
    if (s->markedForDelete) {
        return os::kErrorServiceMarkedForDelete;
    }
    // The checks run on the values as they would be after the change. A driver with boot start
    // cannot become a Win32 service unless a new start type comes with it.
    const DWORD type = config.serviceType != os::kServiceNoChange ? config.serviceType : s->type;
    const DWORD start = config.startType != os::kServiceNoChange ? config.startType : s->start;
    const DWORD errorControl =
        config.errorControl != os::kServiceNoChange ? config.errorControl : s->errorControl;
    const std::string group = config.loadOrderGroup ? config.loadOrderGroup : s->group;
    if (!ValidType(type) || !ValidStart(type, start) || !ValidErrorControl(errorControl) ||
        (config.binaryPathName != nullptr && *config.binaryPathName == '\0') ||
        (config.tagId != nullptr && group.empty())) {
        return kErrorInvalidParameter;
    }
    SimServiceDb& db = Db();
    // The last check: nothing has been written to the service so far, so a refused call leaves it
    // as it was.
    if (config.displayName != nullptr && DisplayNameTaken(db, s->name, config.displayName)) {
        return os::kErrorDuplicateServiceName;
    }
    s->type = type;
    s->start = start;
    s->errorControl = errorControl;
    s->group = group;
    if (config.binaryPathName != nullptr) {
        s->imagePath = config.binaryPathName;
    }
    // Null keeps the dependencies, while a list that is empty removes them.
    if (config.dependencies != nullptr) {
        SplitDependencies(config.dependencies, &s->dependOnService, &s->dependOnGroup);
    }
    if (config.serviceStartName != nullptr) {
        s->objectName = config.serviceStartName;
    }
    if (config.displayName != nullptr) {
        s->displayName = config.displayName;
    }
    if (config.tagId != nullptr) {
        // With its old tag 5 still set and 2 the highest of the others, NewTag would answer 6
        // instead of 3, and each call would push the number up. The group is already the new one
        // here.
        s->tag = 0;  // not its own competitor
        s->tag = db.NewTag(s->group);
        *config.tagId = s->tag;
    }
    db.calls.push_back("ChangeServiceConfigA " + s->name);
    db.WriteConfig(*s);
    db.Save();
    return kErrorSuccess;
}

DWORD SimServices::CheckImage(const SimService& s) const {
    // Drivers and services set to need no program start without a file.
    if (!IsWin32Service(s.type) || !s.behaviour.requireImage) {
        return kErrorSuccess;
    }
    return m_.services().ProgramFile(s).empty() ? os::kErrorFileNotFound : kErrorSuccess;
}

DWORD SimServices::Start(SimService& s, int depth) {
    SimServiceDb& db = Db();
    // Refusing marked services, here and among the dependencies, also means that the Update below
    // cannot remove a service this call still uses.
    if (s.markedForDelete) {
        return os::kErrorServiceMarkedForDelete;
    }
    if (s.start == os::kServiceDisabled) {
        return os::kErrorServiceDisabled;
    }
    // A pending start or stop counts as already running too.
    if (s.state != os::kServiceStopped) {
        return os::kErrorServiceAlreadyRunning;
    }
    if (s.behaviour.startError != kErrorSuccess) {
        return s.behaviour.startError;
    }
    DWORD e = CheckImage(s);
    if (e != kErrorSuccess) {
        return e;
    }
    for (const std::string& name : s.dependOnService) {
        SimService* d = db.Find(name);
        if (d == nullptr || d->markedForDelete) {
            return os::kErrorServiceDependencyDeleted;
        }
        // A dependency that is not stopped is good enough, even while pending. The state of s
        // changes only after this loop, so services that depend on each other would recurse for
        // ever; the depth ends that. A chain of 17 stopped dependencies still starts, the 18th
        // fails.
        if (d->state == os::kServiceStopped &&
            (depth > 16 || Start(*d, depth + 1) != kErrorSuccess)) {
            return os::kErrorServiceDependencyFail;
        }
    }
    // Noted after the dependencies, so the call list shows them in the order they were started.
    db.calls.push_back("StartServiceA " + s.name);
    s.since = db.Now();
    s.exitCode = 0;
    s.state = os::kServiceStartPending;
    db.Update();  // a start of no length runs at once
    // Success means the start was taken: a service set to fall back after no time is already
    // stopped again here.
    return kErrorSuccess;
}

bool SimServices::StartServiceA(os::SC_HANDLE service, DWORD* error) {
    SimService* s = nullptr;
    DWORD e = LookupService(service, &s);
    if (e == kErrorSuccess) {
        // A lock held by this process blocks the start just as another program's does.
        e = Db().LockHeldByOther() || Db().lockedHere ? os::kErrorServiceDatabaseLocked
                                                      : Start(*s, 0);
    }
    // Saved on failure too, since dependencies may have been started before a later one failed.
    // Update writes only states it has settled, not a start that is still pending.
    Db().Save();
    if (e != kErrorSuccess) {
        *error = e;
        return false;
    }
    return true;
}

DWORD SimServices::ControlService(os::SC_HANDLE service, DWORD control, os::ServiceStatus* status) {
    SimService* s = nullptr;
    const DWORD e = LookupService(service, &s);
    if (e != kErrorSuccess) {
        return e;
    }
    SimServiceDb& db = Db();
    // Fills the status as it is when the answer is given, on refusals as well. Only an invalid
    // handle leaves it untouched.
    auto answer = [&](DWORD result) {
        if (status != nullptr) {
            *status = db.Status(*s);
        }
        return result;
    };
    // 128 to 255 are the controls a service defines for itself. An unknown number is refused
    // before the state is looked at, so even a stopped service answers invalid parameter.
    if (control != os::kServiceControlStop && control != os::kServiceControlPause &&
        control != os::kServiceControlContinue && control != os::kServiceControlInterrogate &&
        (control < 128 || control > 255)) {
        return answer(kErrorInvalidParameter);
    }
    if (s->state == os::kServiceStopped) {
        return answer(os::kErrorServiceNotActive);
    }
    // Comes before the test for running, so a pending service can be asked for its status.
    if (control == os::kServiceControlInterrogate) {
        return answer(kErrorSuccess);
    }
    if (s->state != os::kServiceRunning) {
        return answer(os::kErrorServiceCannotAcceptCtrl);
    }
    // Of the known controls only the stop is carried out; pause, continue and the service's own
    // ones are answered as not valid for it.
    if (control != os::kServiceControlStop || !s->behaviour.acceptsStop) {
        return answer(os::kErrorInvalidServiceControl);
    }
    for (const SimService* other : db.List()) {
        // Any dependent that is not stopped blocks the stop, including one that is still pending.
        if (other->state == os::kServiceStopped) {
            continue;
        }
        for (const std::string& d : other->dependOnService) {
            if (RegFold(d) == RegFold(s->name)) {
                return answer(os::kErrorDependentServicesRunning);
            }
        }
    }
    db.calls.push_back("ControlService " + s->name + " 1");
    s->state = os::kServiceStopPending;
    s->since = db.Now();
    // A stop of no length ends here, so the answer already says stopped. The Save after it is
    // needed for a longer one, which Update leaves unsaved.
    db.Update();
    db.Save();
    return answer(kErrorSuccess);
}

DWORD SimServices::QueryServiceStatus(os::SC_HANDLE service, os::ServiceStatus* status) {
    SimService* s = nullptr;
    const DWORD e = LookupService(service, &s);
    if (e != kErrorSuccess) {
        return e;
    }
    // Tested after the handle, so with both wrong the handle's error is the one returned.
    if (status == nullptr) {
        return os::kErrorInvalidParameter;
    }
    *status = Db().Status(*s);
    return kErrorSuccess;
}

DWORD SimServices::DeleteService(os::SC_HANDLE service) {
    SimService* s = nullptr;
    const DWORD e = LookupService(service, &s);
    if (e != kErrorSuccess) {
        return e;
    }
    if (s->markedForDelete) {
        return os::kErrorServiceMarkedForDelete;
    }
    SimServiceDb& db = Db();
    db.calls.push_back("DeleteService " + s->name);
    // Only a mark: the handle used here is still open, so the service stays at least until that is
    // closed, and until it has stopped.
    s->markedForDelete = true;
    db.WriteConfig(*s);
    db.Save();
    // The mark is set and saved whatever is returned, so an error from here does not mean that the
    // service was kept.
    return s->state != os::kServiceStopped ? s->behaviour.deleteRunningError : kErrorSuccess;
}

DWORD SimServices::CloseServiceHandle(os::SC_HANDLE handle) {
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == handles_.end()) {
        return kErrorInvalidHandle;
    }
    // Taken out before the erase, which ends the life of the table's entry; the name is needed
    // afterwards.
    const Handle h = std::move(it->second);
    handles_.erase(it);
    if (!h.manager) {
        // The service may be gone already, for example after a restart; there is no count left to
        // lower then.
        if (SimService* s = Db().Find(h.name)) {
            --s->openHandles;
        }
        // Closing a handle never fails for want of memory, as on Windows:
        // what this settling could not do, the next call settles.
        try {
            Db().Update();
        } catch (const std::bad_alloc&) {
        }
    }
    return kErrorSuccess;
}

}  // namespace zor::sim
