/*
 * Holds the steps that the service operations share: the frame around a run, the system check,
 * opening and locking the manager, and the work on group order tags and the "DependOnGroup" value.
 * RunOverServices checks the arguments, calls the body it is given and writes the opening and
 * closing lines. A body that creates services uses ServiceConfigOf before the create, PlaceNewTag
 * and WriteDependOnGroup after it, and CleanUpAfterRun once at the end. Record fields are read
 * through ServiceTexts or FieldText, and the run's setup flags are shared state that MutedLog
 * changes for a while.
 */
#include "services/service_steps.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/flags.h"
#include "base/log.h"
#include "base/result_word.h"
#include "base/runstate.h"
#include "registry/key_data.h"
#include "registry/key_parser.h"
#include "registry/registry_keys.h"
#include "services/group_order.h"

namespace zor {

namespace {

using os::DWORD;

constexpr const char* kServicesKeyPath = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services";
constexpr const char* kDependOnGroupName = "DependOnGroup";
constexpr int kLockRetries = 3;
// In milliseconds. With three retries a lock that stays busy holds the caller up for 15 seconds.
constexpr DWORD kLockRetryPause = 5000;
// The system's message texts are read into a buffer of 260 characters.
constexpr size_t kMessageTextMax = 259;

template <size_t N>
std::string FieldText(const char (&field)[N]) {
    // The length is bounded by the array, so a field filled to its last character without a NUL is
    // not read past its end.
    return std::string(field, strnlen(field, N));
}

const char* OrNull(const std::string& text) {
    // The pointer belongs to the given string and is valid only as long as that string lives
    // unchanged.
    return text.empty() ? "NULL" : text.c_str();
}

// The start-order request as the service line shows it.
std::string StartOrderText(const ServiceData& record, const ServiceTexts& t) {
    // A request without a service name shows as disabled, in line with PlaceNewTag, which ignores
    // such a request.
    if (!record.StartOrderEnabled || t.startOrderService.empty()) {
        return "[DISABLED]";
    }
    return std::string("Start ") +
           (record.StartOrderPosition == StartJustAfter ? "just after " : "just before ") +
           t.startOrderService;
}

// The service's key in the form the registry steps take.
void ServiceKeyPath(const std::string& srvName, char (&keyPath)[sizeof(KeyData::keyPath)]) {
    // At most 254 characters are written. The fixed part and its backslash take 53 of them, which
    // leaves 201 for the service name; a longer one is cut.
    std::snprintf(keyPath, 255, "%s\\%s", kServicesKeyPath, srvName.c_str());
}

// Keeps the callee's lines out of the log file for the guard's lifetime,
// unless the caller had muted it already.
class MutedLog {
  public:
    // The old state is read in the initializer, before the body sets the flag; read afterwards, it
    // would look muted by the caller and the flag would never be cleared.
    MutedLog() : setHere_(!SetupFlag(ZORSETUP_DONTCREATE_LOG)) {
        Run().SetupFlags |= ZORSETUP_DONTCREATE_LOG;
    }
    ~MutedLog() {
        if (setHere_) {
            Run().SetupFlags &= ~static_cast<uint32_t>(ZORSETUP_DONTCREATE_LOG);
        }
    }
    // A copy would clear the flag when it ends, while the first guard still needs it.
    MutedLog(const MutedLog&) = delete;
    MutedLog& operator=(const MutedLog&) = delete;

  private:
    bool setHere_;
};

}  // namespace

// Copies the fields into strings of its own, so later changes to the record don't show here. Each
// text ends at its first NUL, which means that a list field yields only its first name.
ServiceTexts::ServiceTexts(const ServiceData& s)
    : dependOnService(FieldText(s.DependOnService)),
      group(FieldText(s.Group)),
      dependOnGroup(FieldText(s.DependOnGroup)),
      displayName(FieldText(s.DisplayName)),
      objectName(FieldText(s.ObjectName)),
      srvName(FieldText(s.SrvName)),
      imagePath(FieldText(s.ImagePath)),
      startOrderService(FieldText(s.StartOrderService)),
      customInstallerPath(FieldText(s.CustomInstallerPath)) {}

bool ScopedDatabaseLock::Take(os::SC_HANDLE manager) {
    // A second call keeps the lock already held instead of asking for another one, which the
    // manager would refuse as busy.
    if (lock_ == nullptr) {
        lock_ = LockDatabase(manager);
    }
    return lock_ != nullptr;
}

// Returns the lock, or null once it gives up. Only a database locked by someone else is worth
// waiting for; any other error is logged and ends the attempt at once.
os::SC_LOCK LockDatabase(os::SC_HANDLE manager) {
    DWORD e = os::kErrorSuccess;
    os::SC_LOCK lock = os::Services().LockServiceDatabase(manager, &e);
    if (lock != nullptr) {
        return lock;
    }
    if (e != os::kErrorServiceDatabaseLocked) {
        const std::string text = SystemMessage(e);
        if (!text.empty()) {
            LogF(0, 0, "[%s. %s=%d. %s.]", "Error, couldn\xB4t lock services Database.",
                 "Error Code", static_cast<int>(e), text.c_str());
        } else {
            LogF(0, 0, "[%s. %s=%d.]", "Error, couldn\xB4t lock services Database.", "Error Code",
                 static_cast<int>(e));
        }
        return nullptr;
    }
    WriteLog("Database is locked by another process. ERROR_SERVICE_DATABASE_LOCKED", 0, 0);
    LogF(0, 0, "[%s%d%s%d%s]", "Trying to lock SCM db ", kLockRetries, " attemps waiting ",
         static_cast<int>(kLockRetryPause), " ms between attemps");
    int attempts = 0;
    // Ends on success, after the last retry, or when a retry fails for another reason than a busy
    // database. If the first retry succeeds, attempts is 1 and one pause of 5 seconds has passed.
    while (attempts < kLockRetries && lock == nullptr && e == os::kErrorServiceDatabaseLocked) {
        os::Clock().Sleep(kLockRetryPause);
        // Reset so that the loop condition sees the error of this try and not the one before.
        e = os::kErrorSuccess;
        lock = os::Services().LockServiceDatabase(manager, &e);
        ++attempts;
    }
    if (lock != nullptr) {
        LogF(0, 0, "[%s%d%s]", "After ", attempts, " attemps, SCM db has been locked successfully");
    } else {
        LogF(0, 0, "[%s%d%s]", "Error, after ", attempts,
             " attemps, SCM db couldn't be locked successfully");
    }
    return lock;
}

void LogServiceLine(const char* verb, const ServiceData& record) {
    const ServiceTexts t(record);
    const std::string order = StartOrderText(record, t);
    LogF(1, 4,
         "[%s: %s=%s, %s=%s, %s=%d, %s=%d, %s=%d, %s=%s, %s=%s, %s=%s, (%s=%s), %s=%s, %s=%s, "
         "%s=%s, %s=%s]",
         verb, "SrvName", t.srvName.c_str(), "DisplayName", t.displayName.c_str(), "Type",
         static_cast<int>(record.Type), "Start", static_cast<int>(record.Start), "ErrorControl",
         static_cast<int>(record.ErrorControl), "ImagePath", t.imagePath.c_str(), "GROUP",
         OrNull(t.group), "DependsOnService", OrNull(t.dependOnService), "DependOnGroup",
         OrNull(t.dependOnGroup), "StartName", OrNull(t.objectName), "GroupOrderList",
         order.c_str(), "UseCustomInstaller", record.UseCustomInstaller ? "yes" : "no",
         "CustomInstallerPath", t.customInstallerPath.c_str());
}

// The caller owns the returned handle and has to close it; null means that the failure is already
// logged. The argument sets only the level of that log line, so that it fits the caller's nesting.
os::SC_HANDLE OpenManager(int32_t failureLevel) {
    DWORD e = os::kErrorSuccess;
    os::SC_HANDLE manager =
        os::Services().OpenSCManagerA(nullptr, "ServicesActive", os::kScManagerAllAccess, &e);
    if (manager == nullptr) {
        LogF(1, failureLevel, "[%s=%d. %s]", "Last Error Code", static_cast<int>(e),
             "Couldn\xB4t open Service Control Manager");
    }
    return manager;
}

RemovedTag RemoveOwnTag(const ServiceTexts& t, const char* function) {
    RemovedTag removed;
    uint32_t tag = 0;
    // The order matters: the tag is known only after the lookup succeeds, and the list is not
    // touched without it.
    if (GetServiceTagID(t.srvName.c_str(), &tag) &&
        RemoveTagFromGroupOrderList(t.group.c_str(), tag, &removed.at)) {
        LogF(1, 3, "<%s> Service tag %d has been removed from %s group order list [OK].", function,
             static_cast<int>(tag), t.group.c_str());
        // Kept together with the position in removed.at, as PutOwnTagBack needs both to restore
        // the entry.
        removed.tag = tag;
    }
    return removed;
}

void PutOwnTagBack(const ServiceTexts& t, const RemovedTag& removed) {
    // Position 0 stands for nothing taken out, so a result of RemoveOwnTag can be passed on
    // without a check.
    if (removed.at != 0) {
        PutTagBackInGroupOrderList(t.group.c_str(), removed.tag, removed.at);
    }
}

std::string SystemMessage(DWORD error) {
    // One of the 260 characters is the closing NUL, so 259 are left for text.
    return os::System().FormatSystemMessage(error).substr(0, kMessageTextMax);
}

// Puts the tag of a new service next to that of the service it should start after or before. Each
// early return leaves the group's order as it is and reports nothing to the caller, so a missing
// anchor doesn't fail the install.
void PlaceNewTag(const ServiceData& record, DWORD newTag) {
    const ServiceTexts t(record);
    if (!record.StartOrderEnabled || newTag == 0 || t.startOrderService.empty()) {
        return;
    }
    uint32_t anchor = 0;
    if (!GetServiceTagID(t.startOrderService.c_str(), &anchor)) {
        return;
    }
    if (!InsertAfterTagInGroupOrderList(t.group.c_str(), anchor, newTag,
                                        record.StartOrderPosition)) {
        return;
    }
    LogF(1, 5, "New service tag %d has been inserted into %s group %s tag %d. [OK]",
         static_cast<int>(newTag), t.group.c_str(),
         record.StartOrderPosition == StartJustAfter ? "just after " : "just before ",
         static_cast<int>(anchor));
}

bool WriteDependOnGroup(const ServiceData& record) {
    const ServiceTexts t(record);
    WriteLog("Creating depend on group RegField. ", 1, 5);
    // make_unique value-initializes the object, and the zeros this gives supply the two NULs
    // behind the name below.
    auto key = std::make_unique<KeyData>();
    ServiceKeyPath(t.srvName, key->keyPath);
    key->fieldCount = 1;
    KeyField& field = key->fields[0];
    std::snprintf(field.name, sizeof field.name, "%s", kDependOnGroupName);
    field.type = GetRegistryTypeFromName("REG_MULTI_SZ");
    // The group name and two NULs (the field is zero-filled).
    std::memcpy(field.value, t.dependOnGroup.data(), t.dependOnGroup.size());
    // Counts both NULs, the one that ends the name and the one that ends the list: "Base" gives 4
    // + 2 = 6 bytes.
    field.valueLength = t.dependOnGroup.size() + 2;
    int32_t written;
    {
        // The inner block ends the muting before the outcome is logged; without it the [OK] or
        // [FAIL] would be kept out of the log file too.
        MutedLog muted;
        written = InstallKeys(1, key.get());
    }
    WriteLog(written ? "[OK]" : "[FAIL]", 0, 0);
    return written != 0;
}

// Returns 1 when the values are gone or there were none, 0 when the removal failed and -1 when
// memory ran out. CleanUpAfterRun relies on -1 being apart from 0.
int32_t CleanUpEmptyDependOnGroups(const ServiceData* records, int32_t count) {
    WriteLog("Deleting all depend on group RegFields if required", 1, 3);
    std::vector<KeyData> keys;
    try {
        // One slot for each record is the most that can be needed. A negative count must be
        // refused beforehand, as RunOverServices does, because the cast would make it huge.
        keys.assign(static_cast<size_t>(count), KeyData{});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The index is found, not i, so that the keys to remove lie at the front without gaps. If
        // only the second and third of three records match, they end up in slots 0 and 1.
        KeyData& key = keys[static_cast<size_t>(found)];
        ServiceKeyPath(FieldText(records[i].SrvName), key.keyPath);
        if (IsRegValueEmpty(key.keyPath, kDependOnGroupName)) {
            key.fieldCount = 1;
            std::snprintf(key.fields[0].name, sizeof key.fields[0].name, "%s", kDependOnGroupName);
            ++found;
        } else {
            // Clears the path just written, as the slot is used again for the next record.
            key = KeyData{};
        }
    }
    if (found == 0) {
        WriteLog("[There are not depend on group fields to delete. ][OK]", 0, 0);
        return 1;
    }
    int32_t removed;
    {
        MutedLog muted;
        removed = UninstallKeys(found, keys.data());
    }
    WriteLog(removed ? "[Depend on group fields were deleted. ][OK]"
                     : "[FAIL, UninstallKeys returns error]",
             0, 0);
    return removed ? 1 : 0;
}

// Runs body inside the common checks and log lines, and turns any C++ exception into a logged 0.
// The body reports success through its last argument; its return value only decides whether the
// closing line is written.
int32_t RunOverServices(const char* function, const char* nothingText, const ServiceData* records,
                        int32_t count, int32_t* resultWord, ServiceRunBody body) {
    try {
        LogF(1, 2, "<%s> Inicio Funci\xF3n", function);
        // Tested before the pointers, so an empty run succeeds even with null arguments.
        if (count == 0) {
            LogF(1, 3, "[%s]", nothingText);
            return 1;
        }
        if (count < 0 || records == nullptr || resultWord == nullptr) {
            LogF(1, 3, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        int32_t result = 0;
        if (!body(records, count, resultWord, &result)) {
            return result;
        }
        LogF(1, 2, "<%s> Fin Funci\xF3n", function);
        return result;
    } catch (...) {
        LogF(1, 3, "[<%s> %s: %s]", function, "ERROR", "Unhandled exception");
        return 0;
    }
}

// Accepts kinds 5 to 12. The others all fail and differ only in the log level: kind 3 is logged at
// level 3, kind 13 or a negative one at level 0.
bool CheckNtFamily() {
    const int32_t kind = Run().OsKind;
    if (kind >= 5 && kind <= 12) {
        return true;
    }
    LogF(1, kind >= 0 && kind <= 4 ? 3 : 0, "[%s: %s]", "ERROR", "Operating system not recognized");
    return false;
}

// The result borrows its pointers from t, dependencies and tag, so all three must stay alive and
// unchanged until the manager call has returned.
os::ServiceConfig ServiceConfigOf(const ServiceData& record, const ServiceTexts& t,
                                  const std::string& dependencies, DWORD* tag) {
    os::ServiceConfig config;
    config.serviceType = record.Type;
    config.startType = record.Start;
    config.errorControl = record.ErrorControl;
    config.binaryPathName = t.imagePath.c_str();
    config.loadOrderGroup = t.group.empty() ? nullptr : t.group.c_str();
    // Without a start order no tag is asked for, and the caller's variable is not written.
    config.tagId = record.StartOrderEnabled ? tag : nullptr;
    config.dependencies = t.dependOnService.empty() ? nullptr : dependencies.c_str();
    // With a null account name CreateService runs the service as LocalSystem, so an empty text
    // must not be passed as a name.
    config.serviceStartName = t.objectName.empty() ? nullptr : t.objectName.c_str();
    config.password = nullptr;
    config.displayName = t.displayName.c_str();
    return config;
}

bool CleanUpAfterRun(const ServiceData* records, int32_t count, int32_t* resultWord,
                     int32_t* result, const char* memoryText) {
    // After a failed run nothing is cleaned up. True still lets the caller write its closing line,
    // while only the memory failure below returns false.
    if (*result != 1) {
        return true;
    }
    const int32_t cleaned = CleanUpEmptyDependOnGroups(records, count);
    if (cleaned < 0) {
        WriteLog(memoryText, 1, 2);
        *resultWord = ZOR_ERROR_ALLOC_MEMORY;
        *result = 0;
        return false;
    }
    *result = cleaned;
    return true;
}

bool IgnoreServiceErrors() {
    return SetupFlag(ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV);
}

void SetRebootNeeded(int32_t* resultWord) {
    SetResultBits(resultWord, NeedReboot);
}

bool RebootNeeded(const int32_t* resultWord) {
    return HasResultBit(resultWord, NeedReboot);
}

}  // namespace zor
