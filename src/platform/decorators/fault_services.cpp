/*
 * Puts fault checks in front of the service control manager and keeps a map from service handles
 * to names, because calls on a handle carry no name while rules are matched by one. A successful
 * create or open fills the map, later calls look the name up, and a close that is passed on
 * removes it. Handles themselves are the inner manager's, unchanged.
 */
#include "platform/decorators/fault_services.h"

namespace zor::os {

// A handle that was never recorded, such as the manager's, gives empty text, so closing the
// manager is matched against "".
std::string FaultServices::NameOf(SC_HANDLE service) const {
    const BackendScope scope;
    auto it = names_.find(reinterpret_cast<uintptr_t>(service));
    return it == names_.end() ? std::string() : it->second;
}

// Returns the handle it was given, so it can wrap the inner call directly. Null, a failed open, is
// not recorded; a handle value seen again takes the newer name.
SC_HANDLE FaultServices::Remember(SC_HANDLE service, const char* name) {
    const BackendScope scope;
    if (service != nullptr) {
        names_[reinterpret_cast<uintptr_t>(service)] = name ? name : "";
    }
    return service;
}

SC_HANDLE FaultServices::OpenSCManagerA(const char* machineName, const char* databaseName,
                                        DWORD desiredAccess, DWORD* error) {
    const BackendScope scope;
    // The caller's error pointer goes straight to the injector, which reports the code through it
    // on a hit.
    return f_.Hit("OpenSCManagerA", "", error)
               ? nullptr
               : inner_.OpenSCManagerA(machineName, databaseName, desiredAccess, error);
}

SC_LOCK FaultServices::LockServiceDatabase(SC_HANDLE manager, DWORD* error) {
    const BackendScope scope;
    return f_.Hit("LockServiceDatabase", "", error) ? nullptr
                                                    : inner_.LockServiceDatabase(manager, error);
}

DWORD FaultServices::UnlockServiceDatabase(SC_LOCK lock) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("UnlockServiceDatabase", "", &e) ? e : inner_.UnlockServiceDatabase(lock);
}

SC_HANDLE FaultServices::CreateServiceA(SC_HANDLE manager, const char* serviceName,
                                        DWORD desiredAccess, const ServiceConfig& config,
                                        DWORD* error) {
    const BackendScope scope;
    // Checked before the inner call, so a hit creates no service and records no name.
    if (f_.Hit("CreateServiceA", serviceName ? serviceName : "", error)) {
        return nullptr;
    }
    return Remember(inner_.CreateServiceA(manager, serviceName, desiredAccess, config, error),
                    serviceName);
}

SC_HANDLE FaultServices::OpenServiceA(SC_HANDLE manager, const char* serviceName,
                                      DWORD desiredAccess, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("OpenServiceA", serviceName ? serviceName : "", error)) {
        return nullptr;
    }
    return Remember(inner_.OpenServiceA(manager, serviceName, desiredAccess, error), serviceName);
}

DWORD FaultServices::ChangeServiceConfigA(SC_HANDLE service, const ServiceConfig& config) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("ChangeServiceConfigA", NameOf(service), &e)
               ? e
               : inner_.ChangeServiceConfigA(service, config);
}

bool FaultServices::StartServiceA(SC_HANDLE service, DWORD* error) {
    const BackendScope scope;
    // A hit ends the expression early: the service is not started and false is returned. Otherwise
    // both the result and *error come from the inner manager.
    return !f_.Hit("StartServiceA", NameOf(service), error) && inner_.StartServiceA(service, error);
}

DWORD FaultServices::ControlService(SC_HANDLE service, DWORD control, ServiceStatus* status) {
    const BackendScope scope;
    DWORD e;
    if (f_.Hit("ControlService", NameOf(service), &e)) {
        // The control is not sent, yet the caller sees the service's present state beside the
        // error. Asking inner_ directly keeps a QueryServiceStatus rule from being consulted here,
        // and the query's own result is dropped in favour of the injected error.
        if (status != nullptr) {
            inner_.QueryServiceStatus(service, status);
        }
        return e;
    }
    return inner_.ControlService(service, control, status);
}

DWORD FaultServices::QueryServiceStatus(SC_HANDLE service, ServiceStatus* status) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("QueryServiceStatus", NameOf(service), &e)
               ? e
               : inner_.QueryServiceStatus(service, status);
}

DWORD FaultServices::DeleteService(SC_HANDLE service) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("DeleteService", NameOf(service), &e) ? e : inner_.DeleteService(service);
}

DWORD FaultServices::CloseServiceHandle(SC_HANDLE handle) {
    const BackendScope scope;
    DWORD e;
    // A hit leaves both the handle and its name in place, so a second close is still matched by
    // the service name.
    if (f_.Hit("CloseServiceHandle", NameOf(handle), &e)) {
        return e;
    }
    // Erasing does nothing for a handle without an entry, such as the manager's.
    names_.erase(reinterpret_cast<uintptr_t>(handle));
    return inner_.CloseServiceHandle(handle);
}

}  // namespace zor::os
