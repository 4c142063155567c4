#include "services/service_removal.h"

#include "base/log.h"
#include "base/runstate.h"
#include "services/group_order.h"
#include "services/service_control.h"
#include "services/service_install.h"
#include "services/service_steps.h"

namespace zor {

namespace {

using os::DWORD;

void UninstallThroughCustomInstaller(const ServiceTexts& t) {
    ScopedCustomInstaller installer(t.customInstallerPath);
    if (installer.get() == nullptr) {
        WriteLog("Error, can't get an installer instance! ", 1, 5);
        return;
    }
    LogF(1, 5, "[%s%s%s%s]", "Uninstalling service ", t.srvName.c_str(),
         " through custom installer ", t.customInstallerPath.c_str());
    if (installer.get()->Uninstall(t.srvName.c_str())) {
        WriteLog("[OK]", 0, 0);
    } else {
        LogF(0, 0, "%s0x%X", "[FAIL] LastError = ", installer.get()->LastError());
    }
}

// Takes the service's own tag out of its group's order.
void RemoveOwnTag(const ServiceTexts& t) {
    uint32_t tag = 0;
    if (GetServiceTagID(t.srvName.c_str(), &tag) &&
        RemoveTagFromGroupOrderList(t.group.c_str(), tag)) {
        LogF(1, 3,
             "<UninstallNTServices> Service tag %d has been removed from %s group order list [OK].",
             static_cast<int>(tag), t.group.c_str());
    }
}

int32_t RemoveAll(const ServiceData* records, int32_t count, int32_t* resultWord) {
    const int32_t kind = Run().OsKind;
    if (kind < 5 || kind > 12) {
        LogF(1, 3, "[%s: %s]", "ERROR", "Operating system not recognized");
        return 0;
    }
    DWORD e = os::kErrorSuccess;
    ScopedScHandle manager(OpenManager(&e));
    if (manager.get() == nullptr) {
        LogF(1, 3, "[%s=%d. %s]", "Last Error Code", static_cast<int>(e),
             "Couldn\xB4t open Service Control Manager");
        return 0;
    }
    int32_t result = 1;
    for (int32_t i = 0; i < count; ++i) {
        const ServiceData& record = records[i];
        const ServiceTexts t(record);
        if (IsManagerName(t.srvName.c_str())) {
            SetRebootNeeded(resultWord);
        }
        if (record.UseCustomInstaller) {
            UninstallThroughCustomInstaller(t);
            continue;
        }
        if (record.StartOrderEnabled) {
            RemoveOwnTag(t);
        }
        if (!DeleteService(manager.get(), t.srvName.c_str(), resultWord)) {
            result = 0;
        }
        ProgressStep("Deleting service");
    }
    return result;
}

}  // namespace

int32_t UninstallNTServices(const ServiceData* records, int32_t count, int32_t* resultWord) {
    try {
        WriteLog("<UninstallNTServices> Inicio Funci\xF3n", 1, 2);
        // A missing array with records to remove is refused like a missing
        // result word, rather than read.
        if (resultWord == nullptr || (records == nullptr && count > 0)) {
            LogF(1, 3, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        const int32_t result = RemoveAll(records, count, resultWord);
        WriteLog("<UninstallNTServices> Fin Funci\xF3n", 1, 2);
        return result;
    } catch (...) {
        LogF(1, 3, "[<UninstallNTServices> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
