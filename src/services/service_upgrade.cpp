#include "services/service_upgrade.h"

#include "base/log.h"
#include "base/runstate.h"
#include "services/group_order.h"
#include "services/service_control.h"
#include "services/service_install.h"
#include "services/service_steps.h"

namespace zor {

namespace {

using os::DWORD;

// How one service's turn ends: counted, without a progress step, the end
// of the loop, or the end of the run (the database could not be locked).
enum class Turn { kDone, kSkipped, kStop, kAbort };

Turn UpgradeThroughCustomInstaller(const ServiceData& record, const ServiceTexts& t) {
    ScopedCustomInstaller installer(t.customInstallerPath);
    if (installer.get() == nullptr) {
        WriteLog("Error, can't get an installer instance! ", 1, 5);
        return Turn::kSkipped;
    }
    LogF(1, 5, "[%s%s%s%s]", "Upgrading service ", t.srvName.c_str(), " through custom installer ",
         t.customInstallerPath.c_str());
    CustomInstallerSrvData srvData;
    ServiceDataToCustomInstallerSrvData(record, &srvData);
    if (installer.get()->Upgrade(srvData)) {
        WriteLog("[OK]", 0, 0);
        return Turn::kSkipped;
    }
    LogF(0, 0, "%s0x%X", "[FAIL] LastError = ", installer.get()->LastError());
    return IgnoreServiceErrors() ? Turn::kSkipped : Turn::kStop;
}

// "[<what>. Error Code=<e>. <text>.]", or without a text "[<what>. Error Code=<e>.]".
void AppendError(const char* what, DWORD e) {
    const std::string text = SystemMessage(e);
    if (!text.empty()) {
        LogF(0, 0, "[%s. %s=%d. %s.]", what, "Error Code", static_cast<int>(e), text.c_str());
    } else {
        LogF(0, 0, "[%s. %s=%d.]", what, "Error Code", static_cast<int>(e));
    }
}

// Takes the service's current tag out of its group's order.
void RemoveCurrentTag(const ServiceTexts& t) {
    uint32_t tag = 0;
    if (GetServiceTagID(t.srvName.c_str(), &tag) &&
        RemoveTagFromGroupOrderList(t.group.c_str(), tag)) {
        LogF(1, 3,
             "<UpgradeNTServices> Service tag %d has been removed from %s group order list [OK].",
             static_cast<int>(tag), t.group.c_str());
    }
}

DWORD Reconfigure(os::SC_HANDLE service, const ServiceData& record, const ServiceTexts& t,
                  DWORD* tag) {
    const std::string dependencies = t.DependenciesList();
    os::ServiceConfig config;
    config.serviceType = record.Type;
    config.startType = record.Start;
    config.errorControl = record.ErrorControl;
    config.binaryPathName = t.imagePath.c_str();
    config.loadOrderGroup = t.group.empty() ? nullptr : t.group.c_str();
    config.tagId = record.StartOrderEnabled ? tag : nullptr;
    config.dependencies = t.dependOnService.empty() ? nullptr : dependencies.c_str();
    config.serviceStartName = t.objectName.empty() ? nullptr : t.objectName.c_str();
    config.password = nullptr;
    config.displayName = t.displayName.c_str();
    return os::Services().ChangeServiceConfigA(service, config);
}

Turn UpgradeOneService(os::SC_HANDLE manager, ScopedDatabaseLock& lock, const ServiceData& record,
                       const ServiceTexts& t, int32_t* resultWord) {
    if (!lock.Take(manager)) {
        return Turn::kAbort;
    }
    DWORD e = os::kErrorSuccess;
    ScopedScHandle service(
        os::Services().OpenServiceA(manager, t.srvName.c_str(), os::kServiceAllAccess, &e));
    if (service.get() == nullptr) {
        if (e == os::kErrorServiceDoesNotExist) {
            LogF(0, 0, "[%s]", "Service doesn\xB4t exist");
            lock.Release();
            if (!InstallNTServices(&record, 1, resultWord) && !IgnoreServiceErrors()) {
                return Turn::kStop;
            }
            return Turn::kSkipped;
        }
        AppendError("Error, couldn\xB4t open service.", e);
        return IgnoreServiceErrors() ? Turn::kSkipped : Turn::kStop;
    }
    const bool isManager = IsManagerName(t.srvName.c_str());
    if (isManager) {
        SetRebootNeeded(resultWord);
    } else if (!RebootNeeded(resultWord) && !StopService(service.get())) {
        SetRebootNeeded(resultWord);
    }
    const bool placesTag = record.StartOrderEnabled && !t.startOrderService.empty();
    if (placesTag) {
        RemoveCurrentTag(t);
    }
    DWORD tag = 0;
    e = Reconfigure(service.get(), record, t, &tag);
    if (e != os::kErrorSuccess) {
        if (e == os::kErrorServiceMarkedForDelete) {
            LogF(0, 0, "[%s]", "Service is marked for delete. ");
        } else {
            AppendError("Error, couldn\xB4t change service config.", e);
        }
        return IgnoreServiceErrors() ? Turn::kDone : Turn::kStop;
    }
    WriteLog("Service config has been changed. [OK]", 1, 5);
    PlaceNewTag(record, tag);
    if (!isManager && !RebootNeeded(resultWord)) {
        lock.Release();
        if (!StartService(service.get())) {
            SetRebootNeeded(resultWord);
        }
    }
    service.reset();
    if (!t.dependOnGroup.empty() && !WriteDependOnGroup(record)) {
        return IgnoreServiceErrors() ? Turn::kDone : Turn::kStop;
    }
    return Turn::kDone;
}

// Starts (mode 1) or stops (mode 0) the manager services; NeedReboot when
// that fails.
void StartStopManagers(int32_t mode, int32_t* resultWord) {
    const std::vector<std::string>& names = Run().ManagerNames;
    if (!StartStopServices(names, static_cast<int32_t>(names.size()), mode)) {
        SetRebootNeeded(resultWord);
    }
}

// The run after the parameter checks: false when it ends without the
// closing line.
bool UpgradeAll(const ServiceData* records, int32_t count, int32_t* resultWord, int32_t* result) {
    const int32_t kind = Run().OsKind;
    if (kind < 5 || kind > 12) {
        LogF(1, kind >= 0 && kind <= 4 ? 3 : 0, "[%s: %s]", "ERROR",
             "Operating system not recognized");
        *result = 0;
        return true;
    }
    WriteLog("Upgrading services with SCM ini. ", 1, 3);
    if (!RebootNeeded(resultWord)) {
        StartStopManagers(0, resultWord);
    }
    DWORD e = os::kErrorSuccess;
    ScopedScHandle manager(OpenManager(&e));
    if (manager.get() == nullptr) {
        LogF(1, 4, "[%s=%d. %s]", "Last Error Code", static_cast<int>(e),
             "Couldn\xB4t open Service Control Manager");
        *result = 0;
        return true;
    }
    ScopedDatabaseLock lock;
    *result = 1;
    for (int32_t i = 0; i < count; ++i) {
        const ServiceData& record = records[i];
        const ServiceTexts t(record);
        LogServiceLine("Upgrading service", record);
        const Turn turn = record.UseCustomInstaller
                              ? UpgradeThroughCustomInstaller(record, t)
                              : UpgradeOneService(manager.get(), lock, record, t, resultWord);
        if (turn == Turn::kAbort) {
            *result = 0;
            return false;
        }
        if (turn == Turn::kStop) {
            *result = 0;
            break;
        }
        if (turn == Turn::kDone) {
            ProgressStep("Upgrading service");
        }
    }
    WriteLog("Finished upgrading services with SCM", 1, 3);
    if (*result == 1) {
        const int32_t cleaned = CleanUpEmptyDependOnGroups(records, count);
        if (cleaned < 0) {
            WriteLog("[Couldn\xB4t alloc memory for registry key data while upgrading NT services]",
                     1, 2);
            *resultWord = ZOR_ERROR_ALLOC_MEMORY;
            *result = 0;
            return false;
        }
        *result = cleaned;
    }
    lock.Release();
    manager.reset();
    if (!RebootNeeded(resultWord)) {
        StartStopManagers(1, resultWord);
    }
    return true;
}

}  // namespace

int32_t UpgradeNTServices(const ServiceData* records, int32_t count, int32_t* resultWord) {
    try {
        WriteLog("<UpgradeNTServices> Inicio Funci\xF3n", 1, 2);
        if (count == 0) {
            LogF(1, 3, "[%s]", "No service data to upgrade");
            return 1;
        }
        if (count < 0 || records == nullptr || resultWord == nullptr) {
            LogF(1, 3, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        int32_t result = 0;
        if (!UpgradeAll(records, count, resultWord, &result)) {
            return result;
        }
        WriteLog("<UpgradeNTServices> Fin Funci\xF3n", 1, 2);
        return result;
    } catch (...) {
        LogF(1, 3, "[<UpgradeNTServices> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
