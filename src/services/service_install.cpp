#include "services/service_install.h"

#include "base/log.h"
#include "base/runstate.h"
#include "services/service_steps.h"

namespace zor {

namespace {

using os::DWORD;

// How one service's turn ends: counted, skipped without a progress step,
// or the end of the loop.
enum class Turn { kDone, kSkipped, kStop };

Turn InstallThroughCustomInstaller(const ServiceData& record, const ServiceTexts& t) {
    ScopedCustomInstaller installer(t.customInstallerPath);
    if (installer.get() == nullptr) {
        WriteLog("Error, can't get an installer instance! ", 1, 5);
        return IgnoreServiceErrors() ? Turn::kSkipped : Turn::kStop;
    }
    LogF(1, 5, "[%s%s%s%s]", "Installing service ", t.srvName.c_str(),
         " through a custom installer ", t.customInstallerPath.c_str());
    CustomInstallerSrvData srvData;
    ServiceDataToCustomInstallerSrvData(record, &srvData);
    if (installer.get()->Install(srvData)) {
        WriteLog("[OK]", 0, 0);
        return Turn::kDone;
    }
    LogF(0, 0, "%s0x%X", "[FAIL] LastError = ", installer.get()->LastError());
    return IgnoreServiceErrors() ? Turn::kDone : Turn::kStop;
}

void LogCreateFailure(DWORD e) {
    switch (e) {
        case os::kErrorServiceExists:
            LogF(1, 5, "%s. ", "Service already exists");
            break;
        case os::kErrorServiceMarkedForDelete:
            LogF(1, 5, "%s. ", "Service is marked for deleted");
            break;
        case os::kErrorInvalidParameter:
            LogF(1, 5, "%s. ", "Some parameter of the service is invalid.");
            break;
        default:
            LogF(1, 5, "%s=%d: %s. ", "Last Error Code", static_cast<int>(e),
                 "Couldn\xB4t create service");
            break;
    }
}

Turn CreateOneService(os::SC_HANDLE manager, const ServiceData& record, const ServiceTexts& t) {
    DWORD tag = 0;
    const std::string dependencies = t.DependenciesList();
    os::ServiceConfig config;
    config.serviceType = record.Type;
    config.startType = record.Start;
    config.errorControl = record.ErrorControl;
    config.binaryPathName = t.imagePath.c_str();
    config.loadOrderGroup = t.group.empty() ? nullptr : t.group.c_str();
    config.tagId = record.StartOrderEnabled ? &tag : nullptr;
    config.dependencies = t.dependOnService.empty() ? nullptr : dependencies.c_str();
    config.serviceStartName = t.objectName.empty() ? nullptr : t.objectName.c_str();
    config.password = nullptr;
    config.displayName = t.displayName.c_str();
    DWORD e = os::kErrorSuccess;
    ScopedScHandle service(os::Services().CreateServiceA(manager, t.srvName.c_str(),
                                                         os::kServiceAllAccess, config, &e));
    if (service.get() == nullptr) {
        LogCreateFailure(e);
        return IgnoreServiceErrors() ? Turn::kDone : Turn::kStop;
    }
    WriteLog("Service created. [OK]", 1, 5);
    PlaceNewTag(record, tag);
    service.reset();
    if (!t.dependOnGroup.empty() && !WriteDependOnGroup(record)) {
        return Turn::kStop;
    }
    return Turn::kDone;
}

// The run after the parameter checks: false when it ends without the
// closing line.
bool InstallAll(const ServiceData* records, int32_t count, int32_t* resultWord, int32_t* result) {
    const int32_t kind = Run().OsKind;
    if (kind < 5 || kind > 12) {
        LogF(1, kind >= 0 && kind <= 4 ? 3 : 0, "[%s: %s]", "ERROR",
             "Operating system not recognized");
        *result = 0;
        return true;
    }
    WriteLog("Installing services with SCM ini. ", 1, 3);
    DWORD e = os::kErrorSuccess;
    ScopedScHandle manager(OpenManager(&e));
    if (manager.get() == nullptr) {
        LogF(1, 4, "[%s=%d. %s]", "Last Error Code", static_cast<int>(e),
             "Couldn\xB4t open Service Control Manager");
        *result = 0;
        return true;
    }
    ScopedDatabaseLock lock;
    if (!lock.Take(manager.get())) {
        *result = 0;
        return false;
    }
    *result = 1;
    for (int32_t i = 0; i < count; ++i) {
        const ServiceData& record = records[i];
        const ServiceTexts t(record);
        LogServiceLine("Installing service", record);
        if (IsManagerName(t.srvName.c_str())) {
            SetRebootNeeded(resultWord);
        }
        const Turn turn = record.UseCustomInstaller ? InstallThroughCustomInstaller(record, t)
                                                    : CreateOneService(manager.get(), record, t);
        if (turn == Turn::kStop) {
            *result = 0;
            break;
        }
        if (turn == Turn::kDone) {
            ProgressStep("Creating service");
        }
    }
    WriteLog("Finished installing services with SCM", 1, 3);
    if (*result == 1) {
        const int32_t cleaned = CleanUpEmptyDependOnGroups(records, count);
        if (cleaned < 0) {
            WriteLog(
                "[Couldn\xB4t alloc memory for registry key data while installing NT services]", 1,
                2);
            *resultWord = ZOR_ERROR_ALLOC_MEMORY;
            *result = 0;
            return false;
        }
        *result = cleaned;
    }
    return true;
}

}  // namespace

int32_t InstallNTServices(const ServiceData* records, int32_t count, int32_t* resultWord) {
    try {
        WriteLog("<InstallNTServices> Inicio Funci\xF3n", 1, 2);
        if (count == 0) {
            LogF(1, 3, "[%s]", "No service data to install");
            return 1;
        }
        if (count < 0 || records == nullptr || resultWord == nullptr) {
            LogF(1, 3, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        int32_t result = 0;
        if (!InstallAll(records, count, resultWord, &result)) {
            return result;
        }
        WriteLog("<InstallNTServices> Fin Funci\xF3n", 1, 2);
        return result;
    } catch (...) {
        LogF(1, 3, "[<InstallNTServices> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

bool IsManagerName(const char* name) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    for (const std::string& manager : Run().ManagerNames) {
        if (manager == name) {
            return true;
        }
    }
    return false;
}

}  // namespace zor
