/*
 * Reconfigures installed NT services one record at a time. RunOverServices hands the records to
 * UpgradeAll, which stops the managers, opens the service manager and passes each record to its
 * custom installer or to UpgradeOneService; the Turn that comes back decides whether the loop goes
 * on, stops, or ends the run. The turns share one ScopedDatabaseLock, so it may still be held when
 * a turn begins, and it is given up before a service is installed or started. The caller's result
 * word carries NeedReboot between the steps: once it is set, the later stops and starts are
 * skipped here.
 */
#include "services/service_upgrade.h"

#include "base/log.h"
#include "base/runstate.h"
#include "services/service_control.h"
#include "services/service_install.h"
#include "services/service_steps.h"

namespace zor {

namespace {

using os::DWORD;

// How one service's turn ends: counted, without a progress step, the end
// of the loop, or the end of the run (the database could not be locked).
enum class Turn { kDone, kSkipped, kStop, kAbort };

// Answers kSkipped on success too, so a service upgraded this way takes no progress step here. A
// missing installer instance is logged and passed over whatever the ignore bit says; only a failed
// Upgrade can stop the loop.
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

// A failure after the lock is taken gives kStop, or lets the loop go on when the ignore bit is
// set. The order of the steps matters: stop, take the old tag out, change the configuration, place
// the new tag, start.
Turn UpgradeOneService(os::SC_HANDLE manager, ScopedDatabaseLock& lock, const ServiceData& record,
                       const ServiceTexts& t, int32_t* resultWord) {
    // The lock may still be held from an earlier record, as a turn gives it up only on some of its
    // paths. Without it nothing is changed, and kAbort ends the whole run instead of this record
    // alone.
    if (!lock.Take(manager)) {
        return Turn::kAbort;
    }
    DWORD e = os::kErrorSuccess;
    ScopedScHandle service(
        os::Services().OpenServiceA(manager, t.srvName.c_str(), os::kServiceAllAccess, &e));
    if (service.get() == nullptr) {
        if (e == os::kErrorServiceDoesNotExist) {
            LogF(0, 0, "[%s]", "Service doesn\xB4t exist");
            // The service database has a single lock, so this one is given up before the nested
            // install run over the one record. The next record that needs it takes it again.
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
        // Touching a manager asks for a restart. From then on later services are neither stopped
        // nor started, and the managers stopped at the beginning stay down.
        SetRebootNeeded(resultWord);
    } else if (!RebootNeeded(resultWord) && !StopService(service.get())) {
        // A service that would not stop is reconfigured all the same; Windows applies most of the
        // new settings at its next start.
        SetRebootNeeded(resultWord);
    }
    const bool placesTag = record.StartOrderEnabled && !t.startOrderService.empty();
    RemovedTag removedTag;
    if (placesTag) {
        // The old tag has to leave the group's order before the change, so that PlaceNewTag can
        // enter the new one without the old one staying beside it.
        removedTag = RemoveOwnTag(t, "UpgradeNTServices");
    }
    // Stays 0 when no new tag is assigned, and PlaceNewTag then has nothing to place.
    DWORD tag = 0;
    const std::string dependencies = t.DependenciesList();
    e = os::Services().ChangeServiceConfigA(service.get(),
                                            ServiceConfigOf(record, t, dependencies, &tag));
    if (e != os::kErrorSuccess) {
        // The service keeps its tag: so does its group's order.
        PutOwnTagBack(t, removedTag);
        if (e == os::kErrorServiceMarkedForDelete) {
            LogF(0, 0, "[%s]", "Service is marked for delete. ");
        } else {
            AppendError("Error, couldn\xB4t change service config.", e);
        }
        // An ignored failure still counts as kDone and takes a progress step, unlike a service
        // that could not be opened.
        return IgnoreServiceErrors() ? Turn::kDone : Turn::kStop;
    }
    WriteLog("Service config has been changed. [OK]", 1, 5);
    PlaceNewTag(record, tag);
    if (!isManager && !RebootNeeded(resultWord)) {
        // Windows refuses to start a service while its database is locked, so the lock must go
        // first.
        lock.Release();
        if (!StartService(service.get())) {
            SetRebootNeeded(resultWord);
        }
    }
    service.reset();
    // The dependency list given to ChangeServiceConfigA names a service only; the group dependency
    // is written to the service key separately.
    if (!t.dependOnGroup.empty() && !WriteDependOnGroup(record)) {
        return IgnoreServiceErrors() ? Turn::kDone : Turn::kStop;
    }
    return Turn::kDone;
}

// Stops the manager services; NeedReboot when that fails for a service
// that exists (or that a custom installer handles). The names it stopped.
std::vector<std::string> StopManagers(int32_t* resultWord) {
    const std::vector<std::string>& names = Run().ManagerNames;
    StartStopReport report;
    if (!StartStopServices(names, static_cast<int32_t>(names.size()), 0, &report) &&
        report.FailedBeyondMissing()) {
        SetRebootNeeded(resultWord);
    }
    // Only what this call stopped is handed back, so a manager that was already down is not
    // started at the end.
    return std::move(report.changed);
}

// Starts again the managers StopManagers stopped, unless a restart is
// needed by now; NeedReboot when that fails. The list is emptied.
void StartStoppedManagers(std::vector<std::string>* stopped, int32_t* resultWord) {
    std::vector<std::string> names;
    // The swap empties the caller's list before the tests, so it is empty on every way out.
    names.swap(*stopped);
    if (names.empty() || RebootNeeded(resultWord)) {
        return;
    }
    // Taken beforehand because names is moved within the same call, where the order of evaluating
    // arguments is not fixed.
    const auto count = static_cast<int32_t>(names.size());
    StartStopReport report;
    if (!StartStopServices(std::move(names), count, 1, &report) && report.FailedBeyondMissing()) {
        SetRebootNeeded(resultWord);
    }
}

// The run after the parameter checks: false when it ends without the
// closing line.
bool UpgradeAll(const ServiceData* records, int32_t count, int32_t* resultWord, int32_t* result) {
    // Result 0 with the answer true: the run has failed but still gets its closing line.
    if (!CheckNtFamily()) {
        *result = 0;
        return true;
    }
    WriteLog("Upgrading services with SCM ini. ", 1, 3);
    // Every return after this point starts again what was stopped here.
    std::vector<std::string> stopped;
    if (!RebootNeeded(resultWord)) {
        stopped = StopManagers(resultWord);
    }
    ScopedScHandle manager(OpenManager(4));
    if (manager.get() == nullptr) {
        *result = 0;
        StartStoppedManagers(&stopped, resultWord);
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
            // Take has just failed, so no lock is held here and only the manager handle needs
            // closing.
            manager.reset();
            StartStoppedManagers(&stopped, resultWord);
            return false;
        }
        if (turn == Turn::kStop) {
            *result = 0;
            // Leaves the loop but not the run: the finishing line is still logged and the managers
            // are started again, with the result 0.
            break;
        }
        if (turn == Turn::kDone) {
            ProgressStep("Upgrading service");
        }
    }
    WriteLog("Finished upgrading services with SCM", 1, 3);
    if (!CleanUpAfterRun(
            records, count, resultWord, result,
            "[Couldn\xB4t alloc memory for registry key data while upgrading NT services]")) {
        lock.Release();
        manager.reset();
        StartStoppedManagers(&stopped, resultWord);
        return false;
    }
    // Released before the managers start, for a locked database would refuse them.
    lock.Release();
    manager.reset();
    StartStoppedManagers(&stopped, resultWord);
    return true;
}

}  // namespace

int32_t UpgradeNTServices(const ServiceData* records, int32_t count, int32_t* resultWord) {
    return RunOverServices("UpgradeNTServices", "No service data to upgrade", records, count,
                           resultWord, UpgradeAll);
}

}  // namespace zor
