// The simulated machine's platform calls as the backend gives them out:
// each call that may change the machine ends by committing its change to
// the machine's database (SimMachine::Committed), so the call returns only
// once its change is kept. A change that cannot be kept (a full disk, an
// I/O error) fails the call as the system fails it: 112 (ERROR_DISK_FULL)
// for the file calls, 1016 (ERROR_REGISTRY_IO_FAILED) for the registry and
// the service manager, whose configuration is the registry's. A query that
// only notes something of its own (a file's first time, a short name given
// out) keeps its answer; the note is written with the next change.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/sim/sim_files.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_profile.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_services.h"
#include "platform/sim/sim_setupapi.h"

namespace zor::sim {

// A call into the machine, its change committed at its end; the calls it
// makes in turn commit with it.
template <class Call>
auto CommitAfter(SimMachine& m, os::DWORD failure, Call&& call) {
    // The pair EnterCall/LeaveCall brackets the call, and the destructor makes the leaving certain
    // even when the call throws. The scope closes before Committed is reached, so by then the
    // machine is back at the depth it had before this call.
    struct Depth {
        SimMachine& m;
        explicit Depth(SimMachine& machine) : m(machine) { m.EnterCall(); }
        ~Depth() { m.LeaveCall(); }
    };
    // Set inside the scope below and returned outside it, so the answer type must be default
    // constructible and assignable; the DWORD, bool and handle answers used here are.
    decltype(call()) answer;
    {
        Depth depth(m);
        answer = call();
    }
    // The branch is chosen at compile time by the answer's type. A DWORD goes through Committed,
    // which may put the failure code in its place; a bool or a handle cannot carry such a code and
    // is returned untouched, so StartServiceA, SetupCopyOEMInfW and Handle ask Kept() themselves
    // afterwards.
    if constexpr (std::is_same_v<decltype(answer), os::DWORD>) {
        return m.Committed(answer, failure);
    } else {
        // An answer that is no error code: the caller asks whether the
        // change was kept (HasPendingChanges).
        m.Committed(0, 0);
        return answer;
    }
}

// Each override runs the base method of the same name inside CommitAfter. The base is named
// explicitly, since an unqualified call would be dispatched back to the override and recurse
// without end. A method that changes files passes the disk-full code as its failure, while the
// attribute queries and the short-name query pass 0. The machine is held by reference and must
// outlive the object.
class SimDurableFiles final : public SimFiles {
  public:
    explicit SimDurableFiles(SimMachine& m) : SimFiles(m), m_(m) {}
    DWORD GetFileAttributesA(const char* path, DWORD* attributes) override {
        return CommitAfter(m_, 0, [&] { return SimFiles::GetFileAttributesA(path, attributes); });
    }
    DWORD GetFileAttributesExA(const char* path, os::FileAttributeData* data) override {
        return CommitAfter(m_, 0, [&] { return SimFiles::GetFileAttributesExA(path, data); });
    }
    DWORD CreateDirectoryA(const char* path) override {
        return CommitAfter(m_, os::kErrorDiskFull,
                           [&] { return SimFiles::CreateDirectoryA(path); });
    }
    DWORD RemoveDirectoryA(const char* path) override {
        return CommitAfter(m_, os::kErrorDiskFull,
                           [&] { return SimFiles::RemoveDirectoryA(path); });
    }
    DWORD CopyFileA(const char* existing, const char* target, bool failIfExists) override {
        return CommitAfter(m_, os::kErrorDiskFull,
                           [&] { return SimFiles::CopyFileA(existing, target, failIfExists); });
    }
    DWORD DeleteFileA(const char* path) override {
        return CommitAfter(m_, os::kErrorDiskFull, [&] { return SimFiles::DeleteFileA(path); });
    }
    DWORD MoveFileExA(const char* existing, const char* target, DWORD flags) override {
        return CommitAfter(m_, os::kErrorDiskFull,
                           [&] { return SimFiles::MoveFileExA(existing, target, flags); });
    }
    // Looking up a short name can itself change the machine: SimMachine::ShortName records each
    // name it makes up. That is why a query like this one is wrapped too.
    DWORD GetShortPathNameA(const char* longPath, char* buffer, DWORD size, DWORD* error) override {
        return CommitAfter(
            m_, 0, [&] { return SimFiles::GetShortPathNameA(longPath, buffer, size, error); });
    }
    DWORD SetFileAttributesA(const char* path, DWORD attributes) override {
        return CommitAfter(m_, os::kErrorDiskFull,
                           [&] { return SimFiles::SetFileAttributesA(path, attributes); });
    }
    DWORD CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                             DWORD disposition) override {
        return CommitAfter(m_, os::kErrorDiskFull, [&] {
            return SimFiles::CreateFileAndClose(path, access, shareMode, disposition);
        });
    }

  private:
    SimMachine& m_;
};

// Creating, setting and deleting are wrapped here; opening, querying and closing a key go straight
// to SimRegistry and commit nothing. SimMachine's own work on pending renames uses a plain
// SimRegistry as well, so its writes are not committed by this class.
class SimDurableRegistry final : public SimRegistry {
  public:
    explicit SimDurableRegistry(SimMachine& m) : SimRegistry(m), m_(m) {}
    DWORD RegCreateKeyExA(os::HKEY key, const char* subKey, DWORD access, os::HKEY* result,
                          DWORD* disposition) override {
        // The base call writes *result before the commit is tried, so a failed commit can leave
        // the caller with an open handle. The answer is therefore kept in a local and looked at
        // before returning.
        const DWORD e = CommitAfter(m_, os::kErrorRegistryIoFailed, [&] {
            return SimRegistry::RegCreateKeyExA(key, subKey, access, result, disposition);
        });
        // Both null tests are needed: the caller may pass no result at all, and a call that failed
        // by itself may have left no handle to close.
        if (e == os::kErrorRegistryIoFailed && result != nullptr && *result != nullptr) {
            // The key was not kept: no handle is given out for it.
            SimRegistry::RegCloseKey(*result);
            *result = nullptr;
        }
        return e;
    }
    DWORD RegSetValueExA(os::HKEY key, const char* name, DWORD type, const BYTE* data,
                         DWORD size) override {
        return CommitAfter(m_, os::kErrorRegistryIoFailed, [&] {
            return SimRegistry::RegSetValueExA(key, name, type, data, size);
        });
    }
    DWORD RegDeleteValueA(os::HKEY key, const char* name) override {
        return CommitAfter(m_, os::kErrorRegistryIoFailed,
                           [&] { return SimRegistry::RegDeleteValueA(key, name); });
    }
    DWORD RegDeleteKeyA(os::HKEY key, const char* subKey) override {
        return CommitAfter(m_, os::kErrorRegistryIoFailed,
                           [&] { return SimRegistry::RegDeleteKeyA(key, subKey); });
    }

  private:
    SimMachine& m_;
};

// Calls that answer an error code go straight through CommitAfter. Calls that answer a handle go
// through Handle, and StartServiceA, which answers a bool, does the same work by hand, because
// neither type has room for the error of a failed commit.
class SimDurableServices final : public SimServices {
    SimMachine& m_;
    // A call that answers a handle, or null with *error: when its change
    // cannot be kept, the handle is given back and 1016 answered.
    template <class Call, class Close>
    auto Handle(Call&& call, DWORD* error, Close&& close) {
        // A handle is no DWORD, so CommitAfter drops the outcome of the commit. Kept() has to be
        // asked right after it, before another call commits.
        auto handle = CommitAfter(m_, 0, call);
        // A null handle means the base call failed and has already reported why, so its *error is
        // left alone. Only a handle that was really given out is closed again.
        if (handle != nullptr && !m_.Kept()) {
            close(handle);
            if (error) {
                *error = os::kErrorRegistryIoFailed;
            }
            // Written as the handle's own type because the return type is deduced: a bare nullptr
            // here and a handle below would not agree, and the template would not compile.
            return decltype(handle)(nullptr);
        }
        return handle;
    }

  public:
    explicit SimDurableServices(SimMachine& m) : SimServices(m), m_(m) {}
    // The same error pointer goes to the base call and to Handle: the first reports its own
    // failure there, the second writes only when the commit fails. The undo lambda calls the
    // base's unlock, not the override below, so giving the lock back does not start another
    // commit.
    os::SC_LOCK LockServiceDatabase(os::SC_HANDLE manager, DWORD* error) override {
        return Handle([&] { return SimServices::LockServiceDatabase(manager, error); }, error,
                      [this](os::SC_LOCK lock) { SimServices::UnlockServiceDatabase(lock); });
    }
    DWORD UnlockServiceDatabase(os::SC_LOCK lock) override {
        return CommitAfter(m_, os::kErrorRegistryIoFailed,
                           [&] { return SimServices::UnlockServiceDatabase(lock); });
    }
    os::SC_HANDLE CreateServiceA(os::SC_HANDLE manager, const char* serviceName,
                                 DWORD desiredAccess, const os::ServiceConfig& config,
                                 DWORD* error) override {
        return Handle(
            [&] {
                return SimServices::CreateServiceA(manager, serviceName, desiredAccess, config,
                                                   error);
            },
            error, [this](os::SC_HANDLE h) { SimServices::CloseServiceHandle(h); });
    }
    // Opening follows the same rule as creating: if the commit at the end of the call fails, the
    // new handle is closed and null is answered, although the service itself was found.
    os::SC_HANDLE OpenServiceA(os::SC_HANDLE manager, const char* serviceName, DWORD desiredAccess,
                               DWORD* error) override {
        return Handle(
            [&] { return SimServices::OpenServiceA(manager, serviceName, desiredAccess, error); },
            error, [this](os::SC_HANDLE h) { SimServices::CloseServiceHandle(h); });
    }
    DWORD ChangeServiceConfigA(os::SC_HANDLE service, const os::ServiceConfig& config) override {
        return CommitAfter(m_, os::kErrorRegistryIoFailed,
                           [&] { return SimServices::ChangeServiceConfigA(service, config); });
    }
    bool StartServiceA(os::SC_HANDLE service, DWORD* error) override {
        // The error is collected in a local, so a null error pointer is fine and a failed commit
        // can still replace a success. For example, the service starts, the commit fails, e
        // becomes 1016, *error receives 1016 and the answer is false.
        DWORD e = 0;
        const bool started =
            CommitAfter(m_, 0, [&] { return SimServices::StartServiceA(service, &e); });
        if (started && !m_.Kept()) {
            e = os::kErrorRegistryIoFailed;
        }
        if (error) {
            *error = e;
        }
        // Testing e as well as started is what turns a start that was not kept into false.
        return started && e == 0;
    }
    DWORD ControlService(os::SC_HANDLE service, DWORD control, os::ServiceStatus* status) override {
        return CommitAfter(m_, os::kErrorRegistryIoFailed,
                           [&] { return SimServices::ControlService(service, control, status); });
    }
    DWORD QueryServiceStatus(os::SC_HANDLE service, os::ServiceStatus* status) override {
        return CommitAfter(m_, 0, [&] { return SimServices::QueryServiceStatus(service, status); });
    }
    DWORD DeleteService(os::SC_HANDLE service) override {
        return CommitAfter(m_, os::kErrorRegistryIoFailed,
                           [&] { return SimServices::DeleteService(service); });
    }
    // Closing changes the machine's handles and so commits too, but with failure code 0: a failed
    // commit makes no error out of a close.
    DWORD CloseServiceHandle(os::SC_HANDLE handle) override {
        return CommitAfter(m_, 0, [&] { return SimServices::CloseServiceHandle(handle); });
    }
};

// The section write is the one call wrapped here. Its failure is the disk-full code, not the
// registry's, because the change goes into a file.
class SimDurableProfile final : public SimProfile {
  public:
    explicit SimDurableProfile(SimMachine& m) : SimProfile(m), m_(m) {}
    DWORD WritePrivateProfileSectionA(const char* section, const char* lines,
                                      const char* fileName) override {
        return CommitAfter(m_, os::kErrorDiskFull, [&] {
            return SimProfile::WritePrivateProfileSectionA(section, lines, fileName);
        });
    }

  private:
    SimMachine& m_;
};

// The copy answers a bool, so the failed commit is turned into an error by hand, as in
// StartServiceA, but with 112 because files are being copied.
class SimDurableSetupApi final : public SimSetupApi {
  public:
    explicit SimDurableSetupApi(SimMachine& m) : SimSetupApi(m), m_(m) {}
    bool SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation, DWORD mediaType,
                          DWORD style, char16_t* destination, DWORD destinationSize,
                          DWORD* requiredSize, DWORD* error) override {
        DWORD e = 0;
        // The base call fills destination and requiredSize before the commit is tried, so they can
        // hold values although the answer turns out false. Callers must go by the answer and the
        // error.
        const bool copied = CommitAfter(m_, 0, [&] {
            return SimSetupApi::SetupCopyOEMInfW(sourceInf, mediaLocation, mediaType, style,
                                                 destination, destinationSize, requiredSize, &e);
        });
        if (copied && !m_.Kept()) {
            e = os::kErrorDiskFull;
        }
        if (error) {
            *error = e;
        }
        return copied && e == 0;
    }

  private:
    SimMachine& m_;
};

}  // namespace zor::sim
