/*
 * Carries the program's service calls to the Windows service control manager. Each method turns
 * the opaque os handles into native ones, makes one system call and turns the outcome back: a
 * handle, lock or bool with *error set on failure, or a plain code where os::kErrorSuccess means
 * success. The last error belongs to the thread and later calls can overwrite it, so it is read
 * straight after the call. Nothing is remembered between calls, so callers must close the handles
 * and release the locks they get.
 */
#include "platform/win32/win32_services.h"

#include "platform/win32/win.h"

namespace zor::win32 {

namespace {

::SC_HANDLE Native(os::SC_HANDLE h) {
    // Only the pointer type changes; the value stays the system's own handle, and Opaque undoes
    // this exactly.
    return reinterpret_cast<::SC_HANDLE>(h);
}

os::SC_HANDLE Opaque(::SC_HANDLE h) {
    return reinterpret_cast<os::SC_HANDLE>(h);
}

// Must get the call's result at once, before another call can change the thread's last error.
DWORD Answer(BOOL ok) {
    return ok ? os::kErrorSuccess : static_cast<DWORD>(::GetLastError());
}

os::SC_HANDLE HandleOrError(::SC_HANDLE h, DWORD* error) {
    // *error is written only on failure, so callers must test the handle, not the code; error
    // itself must not be null.
    if (h == nullptr) {
        *error = ::GetLastError();
    }
    return Opaque(h);
}

// Copied member by member, so os::ServiceStatus need not share the layout of SERVICE_STATUS.
void CopyStatus(const SERVICE_STATUS& from, os::ServiceStatus* to) {
    to->dwServiceType = from.dwServiceType;
    to->dwCurrentState = from.dwCurrentState;
    to->dwControlsAccepted = from.dwControlsAccepted;
    to->dwWin32ExitCode = from.dwWin32ExitCode;
    to->dwServiceSpecificExitCode = from.dwServiceSpecificExitCode;
    to->dwCheckPoint = from.dwCheckPoint;
    to->dwWaitHint = from.dwWaitHint;
}

// The tag variable of a call: the system's own DWORD, set to 0 going in
// (a non-zero value going in would be stored as the service's tag by some
// systems), copied back to the caller's after the call.
class TagArgument {
  public:
    explicit TagArgument(DWORD* caller) : caller_(caller) {}
    // Runs after a failed call too; the caller's tag then becomes 0 unless the system stored one.
    ~TagArgument() {
        if (caller_ != nullptr) {
            *caller_ = static_cast<DWORD>(tag_);
        }
    }
    // Null tells the system that no tag is wanted.
    LPDWORD get() { return caller_ ? &tag_ : nullptr; }

  private:
    DWORD* caller_;
    ::DWORD tag_ = 0;
};

}  // namespace

os::SC_HANDLE Win32Services::OpenSCManagerA(const char* machineName, const char* databaseName,
                                            DWORD desiredAccess, DWORD* error) {
    return HandleOrError(::OpenSCManagerA(machineName, databaseName, desiredAccess), error);
}

os::SC_LOCK Win32Services::LockServiceDatabase(os::SC_HANDLE manager, DWORD* error) {
    SC_LOCK lock = ::LockServiceDatabase(Native(manager));
    if (lock == nullptr) {
        *error = ::GetLastError();
    }
    return reinterpret_cast<os::SC_LOCK>(lock);
}

DWORD Win32Services::UnlockServiceDatabase(os::SC_LOCK lock) {
    return Answer(::UnlockServiceDatabase(reinterpret_cast<SC_LOCK>(lock)));
}

os::SC_HANDLE Win32Services::CreateServiceA(os::SC_HANDLE manager, const char* serviceName,
                                            DWORD desiredAccess, const os::ServiceConfig& config,
                                            DWORD* error) {
    ::SC_HANDLE h;
    {
        // The inner block ends the tag's life before the return, so *config.tagId is set by then;
        // the error is read inside it, ahead of the destructor.
        TagArgument tag(config.tagId);
        h = ::CreateServiceA(Native(manager), serviceName, config.displayName, desiredAccess,
                             config.serviceType, config.startType, config.errorControl,
                             config.binaryPathName, config.loadOrderGroup, tag.get(),
                             config.dependencies, config.serviceStartName, config.password);
        if (h == nullptr) {
            *error = ::GetLastError();
        }
    }
    return Opaque(h);
}

os::SC_HANDLE Win32Services::OpenServiceA(os::SC_HANDLE manager, const char* serviceName,
                                          DWORD desiredAccess, DWORD* error) {
    return HandleOrError(::OpenServiceA(Native(manager), serviceName, desiredAccess), error);
}

DWORD Win32Services::ChangeServiceConfigA(os::SC_HANDLE service, const os::ServiceConfig& config) {
    TagArgument tag(config.tagId);
    const BOOL ok = ::ChangeServiceConfigA(
        Native(service), config.serviceType, config.startType, config.errorControl,
        config.binaryPathName, config.loadOrderGroup, tag.get(), config.dependencies,
        config.serviceStartName, config.password, config.displayName);
    // The return value is computed before tag is destroyed, so the last error is read first and
    // the caller's tag copied after.
    return Answer(ok);
}

bool Win32Services::StartServiceA(os::SC_HANDLE service, DWORD* error) {
    if (::StartServiceA(Native(service), 0, nullptr)) {
        return true;
    }
    *error = ::GetLastError();
    return false;
}

DWORD Win32Services::ControlService(os::SC_HANDLE service, DWORD control,
                                    os::ServiceStatus* status) {
    // Zeroed so that a call that fills nothing in yields a status of zeros, not stack contents.
    SERVICE_STATUS s{};
    const DWORD e = Answer(::ControlService(Native(service), control, &s));
    // Copied whatever the outcome, because the system can report the current status along with
    // some errors, such as that of a stopped service.
    if (status != nullptr) {
        CopyStatus(s, status);
    }
    return e;
}

DWORD Win32Services::QueryServiceStatus(os::SC_HANDLE service, os::ServiceStatus* status) {
    SERVICE_STATUS s{};
    const DWORD e = Answer(::QueryServiceStatus(Native(service), &s));
    // Unlike in ControlService, a failure leaves the caller's status as it was.
    if (e == os::kErrorSuccess && status != nullptr) {
        CopyStatus(s, status);
    }
    return e;
}

DWORD Win32Services::DeleteService(os::SC_HANDLE service) {
    return Answer(::DeleteService(Native(service)));
}

DWORD Win32Services::CloseServiceHandle(os::SC_HANDLE handle) {
    return Answer(::CloseServiceHandle(Native(handle)));
}

}  // namespace zor::win32
