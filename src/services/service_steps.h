// The steps that creating, removing and reconfiguring services share: the
// texts of a record, the lock and custom installer guards, the frame of a
// run, the service's log line, the database lock loop, the placement and
// removal of tags, and the "DependOnGroup" value with the clean-up of empty
// ones.
#pragma once

#include <cstdint>
#include <string>

#include "base/service_data.h"
#include "custominst/custom_installer.h"
#include "platform/platform.h"
#include "services/sc_handle.h"

namespace zor {

// The texts of one record as strings, each cut at its field's width, so
// that a record without a terminator is never read past its end.
struct ServiceTexts {
    explicit ServiceTexts(const ServiceData& s);
    std::string dependOnService;  // the name alone
    std::string group;
    std::string dependOnGroup;  // the name alone
    std::string displayName;
    std::string objectName;
    std::string srvName;
    std::string imagePath;
    std::string startOrderService;
    std::string customInstallerPath;
    // The dependency as the manager takes it: the name and two NULs.
    std::string DependenciesList() const { return dependOnService + '\0'; }
};

// The service database lock while held; released when the guard goes.
class ScopedDatabaseLock {
  public:
    ScopedDatabaseLock() = default;
    ~ScopedDatabaseLock() { Release(); }
    ScopedDatabaseLock(const ScopedDatabaseLock&) = delete;
    ScopedDatabaseLock& operator=(const ScopedDatabaseLock&) = delete;
    bool held() const { return lock_ != nullptr; }
    // Takes the lock with the retries of LockDatabase; true when held.
    bool Take(os::SC_HANDLE manager);
    void Release() {
        if (lock_ != nullptr) {
            os::Services().UnlockServiceDatabase(lock_);
            lock_ = nullptr;
        }
    }

  private:
    os::SC_LOCK lock_ = nullptr;
};

// The custom installer instance for one service, released (which unloads
// its module) when the guard goes; get() is null when there is none.
class ScopedCustomInstaller {
  public:
    explicit ScopedCustomInstaller(const std::string& path)
        : installer_(GetCustomInstaller(path)) {}
    ~ScopedCustomInstaller() {
        if (installer_ != nullptr) {
            ReleaseCustomInstaller();
        }
    }
    ScopedCustomInstaller(const ScopedCustomInstaller&) = delete;
    ScopedCustomInstaller& operator=(const ScopedCustomInstaller&) = delete;
    CustomInstaller* get() const { return installer_; }

  private:
    CustomInstaller* installer_;
};

// The frame of a run over the records: the function's opening line,
// nothingText for an empty array (result 1), the checks of the arguments,
// the closing line and the unhandled exception. body sets
// *result and answers false when the run ends without the closing line.
using ServiceRunBody = bool (*)(const ServiceData* records, int32_t count, int32_t* resultWord,
                                int32_t* result);
int32_t RunOverServices(const char* function, const char* nothingText, const ServiceData* records,
                        int32_t count, int32_t* resultWord, ServiceRunBody body);

// False, with the error logged, when the system is not of the NT family.
bool CheckNtFamily();

// The arguments of CreateServiceA and ChangeServiceConfigA for a record:
// empty group, dependency and account are left out (dependencies holds the
// record's list); tag receives the new tag when the record asks for one.
os::ServiceConfig ServiceConfigOf(const ServiceData& record, const ServiceTexts& t,
                                  const std::string& dependencies, os::DWORD* tag);

// Locks the service database: while another process holds it, three more
// attempts 5000 ms apart. What happens is appended to the current log line.
// The lock, or null when it could not be had.
os::SC_LOCK LockDatabase(os::SC_HANDLE manager);

// The service's line in the log: "[<verb>: SrvName=..., ...]".
void LogServiceLine(const char* verb, const ServiceData& record);

// Opens the local manager with all access; null on failure, logged at the
// level given.
os::SC_HANDLE OpenManager(int32_t failureLevel);

// The system's text of an error, at most 259 characters; empty when none.
std::string SystemMessage(os::DWORD error);

// Places a newly assigned tag just after or before its anchor's tag, as the
// record asks (nothing for tag 0 or without an anchor), and logs it.
void PlaceNewTag(const ServiceData& record, os::DWORD newTag);

// Takes the service's own tag out of its group's order and logs it under
// the function's name. What was taken out, for PutOwnTagBack.
struct RemovedTag {
    uint32_t tag = 0;
    uint32_t at = 0;  // the word it held; 0: nothing was taken out
};
RemovedTag RemoveOwnTag(const ServiceTexts& t, const char* function);

// Puts a tag RemoveOwnTag took out back where it was (nothing when none was).
void PutOwnTagBack(const ServiceTexts& t, const RemovedTag& removed);

// Writes the record's "DependOnGroup" value (REG_MULTI_SZ) into its service
// key with the log muted. The log line and its [OK]/[FAIL] are written here.
// True on success.
bool WriteDependOnGroup(const ServiceData& record);

// Deletes the "DependOnGroup" value of every record's service key where it
// exists and is empty, with the log muted. 1 on success, 0 when the removal
// failed, -1 when its list could not be allocated (nothing logged then).
int32_t CleanUpEmptyDependOnGroups(const ServiceData* records, int32_t count);

// The clean-up at the end of a successful run (*result 1): *result becomes
// its outcome. On a memory failure memoryText is logged, -21 goes to the
// result word, *result becomes 0 and the answer is false.
bool CleanUpAfterRun(const ServiceData* records, int32_t count, int32_t* resultWord,
                     int32_t* result, const char* memoryText);

// True when the ignore bit for service failures is set.
bool IgnoreServiceErrors();

// Sets NeedReboot in the caller's result word.
void SetRebootNeeded(int32_t* resultWord);
bool RebootNeeded(const int32_t* resultWord);

}  // namespace zor
