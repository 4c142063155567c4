/*
 * Creates the services of the records, either with the service control manager or through the
 * custom installer a record asks for. RunOverServices checks the arguments and calls InstallAll,
 * which checks the system, opens the manager, takes the database lock and then walks the records
 * in order. The Turn of a record tells whether the loop goes on and whether a progress step is
 * shown. The lock is declared after the manager handle, so it is destroyed before it, and it is
 * still held while empty group dependencies are cleaned up.
 */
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
        // No install was tried here, so an ignored error gives kSkipped and no progress step; a
        // failed Install below gives kDone and shows one.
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
    // Stays 0 unless the record asks for a start order, because only then does the config point at
    // it; PlaceNewTag does nothing for 0.
    DWORD tag = 0;
    // Must outlive the create call: the config holds raw pointers into this string and into t.
    const std::string dependencies = t.DependenciesList();
    const os::ServiceConfig config = ServiceConfigOf(record, t, dependencies, &tag);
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
    // A failed registry write ends the run whatever IgnoreServiceErrors says, unlike a failed
    // create.
    if (!t.dependOnGroup.empty() && !WriteDependOnGroup(record)) {
        return Turn::kStop;
    }
    return Turn::kDone;
}

// The run after the parameter checks: false when it ends without the
// closing line.
bool InstallAll(const ServiceData* records, int32_t count, int32_t* resultWord, int32_t* result) {
    if (!CheckNtFamily()) {
        *result = 0;
        return true;
    }
    WriteLog("Installing services with SCM ini. ", 1, 3);
    ScopedScHandle manager(OpenManager(4));
    if (manager.get() == nullptr) {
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
        // The bit is set before the service is tried, so it stays set even if the install then
        // fails.
        if (IsManagerName(t.srvName.c_str())) {
            SetRebootNeeded(resultWord);
        }
        const Turn turn = record.UseCustomInstaller ? InstallThroughCustomInstaller(record, t)
                                                    : CreateOneService(manager.get(), record, t);
        if (turn == Turn::kStop) {
            *result = 0;
            // Services installed in earlier turns stay. The closing line below is still written,
            // and CleanUpAfterRun returns at once because the result is not 1.
            break;
        }
        if (turn == Turn::kDone) {
            ProgressStep("Creating service");
        }
    }
    WriteLog("Finished installing services with SCM", 1, 3);
    return CleanUpAfterRun(
        records, count, resultWord, result,
        "[Couldn\xB4t alloc memory for registry key data while installing NT services]");
}

}  // namespace

int32_t InstallNTServices(const ServiceData* records, int32_t count, int32_t* resultWord) {
    return RunOverServices("InstallNTServices", "No service data to install", records, count,
                           resultWord, InstallAll);
}

// The comparison is case sensitive, so a name that differs only in case does not ask for a reboot.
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
