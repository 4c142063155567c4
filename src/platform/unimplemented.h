// Backends whose service control manager is not there yet
// answer every call with ERROR_CALL_NOT_IMPLEMENTED.
#pragma once

#include "platform/services.h"

namespace zor::os {

// Keeps no state and ignores its arguments apart from error. Calls that would yield a handle or
// lock return null and set *error; the others return the error number itself.
class UnimplementedServices : public IServices {
  public:
    SC_HANDLE OpenSCManagerA(const char*, const char*, DWORD, DWORD* error) override {
        return Fail(error);
    }
    // Written out because Fail returns an SC_HANDLE, not an SC_LOCK.
    SC_LOCK LockServiceDatabase(SC_HANDLE, DWORD* error) override {
        *error = kErrorCallNotImplemented;
        return nullptr;
    }
    DWORD UnlockServiceDatabase(SC_LOCK) override { return kErrorCallNotImplemented; }
    SC_HANDLE CreateServiceA(SC_HANDLE, const char*, DWORD, const ServiceConfig&,
                             DWORD* error) override {
        return Fail(error);
    }
    SC_HANDLE OpenServiceA(SC_HANDLE, const char*, DWORD, DWORD* error) override {
        return Fail(error);
    }
    DWORD ChangeServiceConfigA(SC_HANDLE, const ServiceConfig&) override {
        return kErrorCallNotImplemented;
    }
    DWORD StartServiceA(SC_HANDLE) override { return kErrorCallNotImplemented; }
    // The status structure is left untouched, here and in QueryServiceStatus, so callers must
    // check the result before reading it.
    DWORD ControlService(SC_HANDLE, DWORD, ServiceStatus*) override {
        return kErrorCallNotImplemented;
    }
    DWORD QueryServiceStatus(SC_HANDLE, ServiceStatus*) override {
        return kErrorCallNotImplemented;
    }
    DWORD DeleteService(SC_HANDLE) override { return kErrorCallNotImplemented; }
    // Closing fails as well; no open or create call here ever hands out a handle to close.
    DWORD CloseServiceHandle(SC_HANDLE) override { return kErrorCallNotImplemented; }

  private:
    // Writes through error unconditionally, so callers must pass a valid pointer.
    static SC_HANDLE Fail(DWORD* error) {
        *error = kErrorCallNotImplemented;
        return nullptr;
    }
};

}  // namespace zor::os
