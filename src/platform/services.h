// Service control manager.
#pragma once

#include "platform/types.h"

namespace zor::os {

// An open manager or service handle, and a held database lock. Opaque: a
// backend gives them meaning.
struct ScHandleObject;
using SC_HANDLE = ScHandleObject*;
struct ScLockObject;
using SC_LOCK = ScLockObject*;

// Access rights.
constexpr DWORD kScManagerAllAccess = 0xF003F;
constexpr DWORD kServiceAllAccess = 0xF01FF;

// Service types, start types and error controls as the manager stores them.
constexpr DWORD kServiceKernelDriver = 0x1;
constexpr DWORD kServiceFileSystemDriver = 0x2;
constexpr DWORD kServiceWin32OwnProcess = 0x10;
constexpr DWORD kServiceWin32ShareProcess = 0x20;
constexpr DWORD kServiceInteractiveProcess = 0x100;
constexpr DWORD kServiceBootStart = 0;
constexpr DWORD kServiceSystemStart = 1;
constexpr DWORD kServiceAutoStart = 2;
constexpr DWORD kServiceDemandStart = 3;
constexpr DWORD kServiceDisabled = 4;
constexpr DWORD kServiceErrorIgnore = 0;
constexpr DWORD kServiceErrorNormal = 1;
constexpr DWORD kServiceErrorSevere = 2;
constexpr DWORD kServiceErrorCritical = 3;

// ChangeServiceConfigA's "leave it as it is" for the numeric arguments.
constexpr DWORD kServiceNoChange = 0xFFFFFFFFu;

// Current states.
constexpr DWORD kServiceStopped = 1;
constexpr DWORD kServiceStartPending = 2;
constexpr DWORD kServiceStopPending = 3;
constexpr DWORD kServiceRunning = 4;

// Controls and the controls a service accepts.
constexpr DWORD kServiceControlStop = 1;
constexpr DWORD kServiceControlPause = 2;
constexpr DWORD kServiceControlContinue = 3;
constexpr DWORD kServiceControlInterrogate = 4;
constexpr DWORD kServiceAcceptStop = 0x1;

// Error numbers of the service control manager.
constexpr DWORD kErrorDependentServicesRunning = 1051;
constexpr DWORD kErrorInvalidServiceControl = 1052;
constexpr DWORD kErrorServiceRequestTimeout = 1053;
constexpr DWORD kErrorServiceNoThread = 1054;
constexpr DWORD kErrorServiceDatabaseLocked = 1055;
constexpr DWORD kErrorServiceAlreadyRunning = 1056;
constexpr DWORD kErrorInvalidServiceAccount = 1057;
constexpr DWORD kErrorServiceDisabled = 1058;
constexpr DWORD kErrorServiceDoesNotExist = 1060;
constexpr DWORD kErrorServiceCannotAcceptCtrl = 1061;
constexpr DWORD kErrorServiceNotActive = 1062;
constexpr DWORD kErrorServiceSpecificError = 1066;
constexpr DWORD kErrorDatabaseDoesNotExist = 1065;
constexpr DWORD kErrorServiceMarkedForDelete = 1072;
constexpr DWORD kErrorServiceExists = 1073;
constexpr DWORD kErrorProcessAborted = 1067;
constexpr DWORD kErrorServiceDependencyFail = 1068;
constexpr DWORD kErrorInvalidServiceLock = 1071;
constexpr DWORD kErrorServiceDependencyDeleted = 1075;
constexpr DWORD kErrorDuplicateServiceName = 1078;

// SERVICE_STATUS.
struct ServiceStatus {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

// The arguments of CreateServiceA and ChangeServiceConfigA. A null text is
// the call's own null argument: "none" for CreateServiceA, "no change" for
// ChangeServiceConfigA. dependencies is a list of NUL-terminated names ending
// in an empty one. tagId, when given, receives the tag the manager assigned
// in the service's load-order group (its value on entry is ignored).
struct ServiceConfig {
    DWORD serviceType = kServiceNoChange;
    DWORD startType = kServiceNoChange;
    DWORD errorControl = kServiceNoChange;
    const char* binaryPathName = nullptr;
    const char* loadOrderGroup = nullptr;
    DWORD* tagId = nullptr;
    const char* dependencies = nullptr;
    const char* serviceStartName = nullptr;
    const char* password = nullptr;
    const char* displayName = nullptr;
};

// Each operation is the Windows call of the same name (ANSI). Those that
// answer a handle give null and set *error on failure; the others answer
// kErrorSuccess or the Win32 error number.
class IServices {
  public:
    virtual ~IServices() = default;

    // OpenSCManagerA: a null machine name is the local machine; a null
    // database name is "ServicesActive".
    virtual SC_HANDLE OpenSCManagerA(const char* machineName, const char* databaseName,
                                     DWORD desiredAccess, DWORD* error) = 0;
    // LockServiceDatabase / UnlockServiceDatabase (1055 while another process
    // holds the lock).
    virtual SC_LOCK LockServiceDatabase(SC_HANDLE manager, DWORD* error) = 0;
    virtual DWORD UnlockServiceDatabase(SC_LOCK lock) = 0;
    // CreateServiceA (1073 exists, 1072 marked for delete, 87 invalid ...).
    virtual SC_HANDLE CreateServiceA(SC_HANDLE manager, const char* serviceName,
                                     DWORD desiredAccess, const ServiceConfig& config,
                                     DWORD* error) = 0;
    // OpenServiceA (1060 missing; a service marked for deletion opens until
    // it goes).
    virtual SC_HANDLE OpenServiceA(SC_HANDLE manager, const char* serviceName, DWORD desiredAccess,
                                   DWORD* error) = 0;
    // ChangeServiceConfigA: kServiceNoChange and null texts leave a setting.
    virtual DWORD ChangeServiceConfigA(SC_HANDLE service, const ServiceConfig& config) = 0;
    // StartServiceA without arguments: true, or false with *error (1056
    // running, 1058 disabled, 1055 while the database is locked ...). A
    // BOOL and the last error, since a failure may come with error 0.
    virtual bool StartServiceA(SC_HANDLE service, DWORD* error) = 0;
    // ControlService: *status receives the status the control left, also
    // on most failures (1062, 1051, 1052, 1061 ...).
    virtual DWORD ControlService(SC_HANDLE service, DWORD control, ServiceStatus* status) = 0;
    // QueryServiceStatus.
    virtual DWORD QueryServiceStatus(SC_HANDLE service, ServiceStatus* status) = 0;
    // DeleteService: marks the service for deletion; it goes when its last
    // handle is closed and it is stopped (1072 when already marked).
    virtual DWORD DeleteService(SC_HANDLE service) = 0;
    // CloseServiceHandle, for manager and service handles alike.
    virtual DWORD CloseServiceHandle(SC_HANDLE handle) = 0;
};

}  // namespace zor::os
