// The seam's service calls over the real service control manager.
#pragma once

#include "platform/services.h"

namespace zor::win32 {

using os::DWORD;

// The real service control manager.
class Win32Services : public os::IServices {
  public:
    // The methods with an error parameter write it only on failure and need it to be non-null.
    os::SC_HANDLE OpenSCManagerA(const char* machineName, const char* databaseName,
                                 DWORD desiredAccess, DWORD* error) override;
    os::SC_LOCK LockServiceDatabase(os::SC_HANDLE manager, DWORD* error) override;
    // The methods that return a DWORD hand back the system's error code itself, os::kErrorSuccess
    // when all went well.
    DWORD UnlockServiceDatabase(os::SC_LOCK lock) override;
    os::SC_HANDLE CreateServiceA(os::SC_HANDLE manager, const char* serviceName,
                                 DWORD desiredAccess, const os::ServiceConfig& config,
                                 DWORD* error) override;
    os::SC_HANDLE OpenServiceA(os::SC_HANDLE manager, const char* serviceName, DWORD desiredAccess,
                               DWORD* error) override;
    DWORD ChangeServiceConfigA(os::SC_HANDLE service, const os::ServiceConfig& config) override;
    bool StartServiceA(os::SC_HANDLE service, DWORD* error) override;
    // status may be null when only the code matters, here and in QueryServiceStatus.
    DWORD ControlService(os::SC_HANDLE service, DWORD control, os::ServiceStatus* status) override;
    DWORD QueryServiceStatus(os::SC_HANDLE service, os::ServiceStatus* status) override;
    // The system only marks the service; it disappears once it has stopped and its open handles
    // are closed.
    DWORD DeleteService(os::SC_HANDLE service) override;
    // Takes both manager and service handles.
    DWORD CloseServiceHandle(os::SC_HANDLE handle) override;
};

}  // namespace zor::win32
