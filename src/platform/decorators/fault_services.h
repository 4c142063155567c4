// Fault decorator of the service control manager. The pattern is matched
// against the service name: the name argument of CreateServiceA and
// OpenServiceA, the name a service handle was opened with for the calls on
// a handle, and an empty text for the manager and lock calls. A failing
// ControlService still reports the status the inner manager gives.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/decorators/fault_injector.h"
#include "platform/services.h"

namespace zor::os {

class FaultServices : public IServices {
  public:
    FaultServices(IServices& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    SC_HANDLE OpenSCManagerA(const char* machineName, const char* databaseName, DWORD desiredAccess,
                             DWORD* error) override;
    SC_LOCK LockServiceDatabase(SC_HANDLE manager, DWORD* error) override;
    DWORD UnlockServiceDatabase(SC_LOCK lock) override;
    SC_HANDLE CreateServiceA(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess,
                             const ServiceConfig& config, DWORD* error) override;
    SC_HANDLE OpenServiceA(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess,
                           DWORD* error) override;
    DWORD ChangeServiceConfigA(SC_HANDLE service, const ServiceConfig& config) override;
    bool StartServiceA(SC_HANDLE service, DWORD* error) override;
    DWORD ControlService(SC_HANDLE service, DWORD control, ServiceStatus* status) override;
    DWORD QueryServiceStatus(SC_HANDLE service, ServiceStatus* status) override;
    DWORD DeleteService(SC_HANDLE service) override;
    DWORD CloseServiceHandle(SC_HANDLE handle) override;

  private:
    std::string NameOf(SC_HANDLE service) const;
    SC_HANDLE Remember(SC_HANDLE service, const char* name);

    IServices& inner_;
    FaultInjector& f_;
    std::map<uintptr_t, std::string> names_;  // open service handles
};

}  // namespace zor::os
