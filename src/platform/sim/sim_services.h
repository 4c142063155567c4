// The service control manager's calls over the machine's service database
// (sim_service_db.h), with Windows' error numbers as Wine gives them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/services.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_service_db.h"

namespace zor::sim {

class SimServices : public os::IServices {
  public:
    explicit SimServices(SimMachine& machine) : m_(machine) {}
    ~SimServices() override;
    SimServices(const SimServices&) = delete;
    SimServices& operator=(const SimServices&) = delete;

    os::SC_HANDLE OpenSCManagerA(const char* machineName, const char* databaseName,
                                 DWORD desiredAccess, DWORD* error) override;
    os::SC_LOCK LockServiceDatabase(os::SC_HANDLE manager, DWORD* error) override;
    DWORD UnlockServiceDatabase(os::SC_LOCK lock) override;
    os::SC_HANDLE CreateServiceA(os::SC_HANDLE manager, const char* serviceName,
                                 DWORD desiredAccess, const os::ServiceConfig& config,
                                 DWORD* error) override;
    os::SC_HANDLE OpenServiceA(os::SC_HANDLE manager, const char* serviceName, DWORD desiredAccess,
                               DWORD* error) override;
    DWORD ChangeServiceConfigA(os::SC_HANDLE service, const os::ServiceConfig& config) override;
    bool StartServiceA(os::SC_HANDLE service, DWORD* error) override;
    DWORD ControlService(os::SC_HANDLE service, DWORD control, os::ServiceStatus* status) override;
    DWORD QueryServiceStatus(os::SC_HANDLE service, os::ServiceStatus* status) override;
    DWORD DeleteService(os::SC_HANDLE service) override;
    DWORD CloseServiceHandle(os::SC_HANDLE handle) override;

  private:
    struct Handle {
        bool manager = false;
        std::string name;  // a service handle's service
    };
    SimServiceDb& Db() { return m_.services(); }
    os::SC_HANDLE NewHandle(Handle handle);
    // The database brought up to date and the service behind a handle: 6
    // for an unknown handle or a manager handle.
    DWORD LookupService(os::SC_HANDLE handle, SimService** service);
    bool IsManager(os::SC_HANDLE handle) const;
    // Starts one service and, first, the services it depends on.
    DWORD Start(SimService& service, int depth);
    // 2 when a Win32 service's program is not on the machine's disk.
    DWORD CheckImage(const SimService& service) const;

    SimMachine& m_;
    std::map<uintptr_t, Handle> handles_;
    uintptr_t next_ = 0x5C000;
    os::SC_LOCK lock_ = nullptr;
};

}  // namespace zor::sim
