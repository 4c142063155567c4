/*
 * Removes the services of the records, each through the service control manager or its custom
 * installer. UninstallNTServices checks the arguments and turns exceptions into a failure;
 * RemoveAll does the work and goes on to the next record after a failed delete. The result word is
 * shared by the whole run, and its reboot bit changes how later services are deleted.
 */
#include "services/service_removal.h"

#include "base/log.h"
#include "base/runstate.h"
#include "services/service_control.h"
#include "services/service_install.h"
#include "services/service_steps.h"

namespace zor {

namespace {

using os::DWORD;

// A failure is only logged; nothing is returned, so it does not change the result of the run.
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

int32_t RemoveAll(const ServiceData* records, int32_t count, int32_t* resultWord) {
    const int32_t kind = Run().OsKind;
    if (kind < 5 || kind > 12) {
        LogF(1, 3, "[%s: %s]", "ERROR", "Operating system not recognized");
        return 0;
    }
    ScopedScHandle manager(OpenManager(3));
    if (manager.get() == nullptr) {
        return 0;
    }
    int32_t result = 1;
    for (int32_t i = 0; i < count; ++i) {
        const ServiceData& record = records[i];
        const ServiceTexts t(record);
        // Comes before DeleteService, which reads the bit to decide whether to stop the service.
        // With records A, M, B and only M a manager name, A is stopped first if the bit was clear
        // at the start, while M and B are deleted without a stop.
        if (IsManagerName(t.srvName.c_str())) {
            SetRebootNeeded(resultWord);
        }
        if (record.UseCustomInstaller) {
            UninstallThroughCustomInstaller(t);
            continue;
        }
        // The tag is looked up by the service's name, so this is done while the service still
        // exists.
        if (record.StartOrderEnabled) {
            RemoveOwnTag(t, "UninstallNTServices");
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
        // A negative count is refused as install and upgrade refuse it.
        if (resultWord == nullptr || count < 0 || (records == nullptr && count > 0)) {
            LogF(1, 3, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        // A count of 0 gets this far, so an unknown system or a manager that can't be opened still
        // makes an empty run fail.
        const int32_t result = RemoveAll(records, count, resultWord);
        WriteLog("<UninstallNTServices> Fin Funci\xF3n", 1, 2);
        return result;
    } catch (...) {
        LogF(1, 3, "[<UninstallNTServices> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
