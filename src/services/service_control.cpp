/*
 * Starts, stops and deletes Windows services, logging as it goes. StartService and StopService
 * send the request and then share Poll, which waits by the states in a PollTexts until the service
 * settles or stops making progress. DeleteService opens a service by name and normally tries
 * StopService before removing it. StartStopServices runs a list of names through StartStopOne on
 * one manager handle; a name the manager does not know goes to its custom installer module when
 * CustomInstallerPaths lists one. The four public functions return 1 or 0 and let no exception out
 * of their try blocks.
 */
#include "services/service_control.h"

#include <algorithm>
#include <string>

#include "base/log.h"
#include "base/osdetect.h"
#include "base/result_word.h"
#include "base/runstate.h"
#include "custominst/custom_installer.h"
#include "platform/platform.h"
#include "services/custom_installer_paths.h"
#include "services/sc_handle.h"

namespace zor {

namespace {

using os::DWORD;

constexpr size_t kMessageSize = 260;  // FormatMessageA's buffer
constexpr DWORD kMinPollMs = 1000;
constexpr DWORD kMaxPollMs = 10000;

int AsInt(DWORD v) {
    return static_cast<int>(v);
}

// The system's text of an error, cut to the message buffer; empty when the
// system has none.
std::string SystemText(DWORD error) {
    std::string text = os::System().FormatSystemMessage(error);
    if (text.size() >= kMessageSize) {
        // One place is kept for the terminator: a text of 300 characters is cut to 259.
        text.resize(kMessageSize - 1);
    }
    return text;
}

// What StartService and StopService tell apart in their shared poll.
struct PollTexts {
    const char* function;    // "StartService"
    DWORD pendingState;      // the state waited in
    DWORD alsoWaitedIn;      // a settled state also waited in (0: none)
    DWORD goalState;         // the state that ends the wait at once
    const char* noProgress;  // the time-out text
};

void LogStatus(const char* function, const char* label, const os::ServiceStatus& s) {
    LogF(0, 0, "[<%s> %s. CurrentStateCode=\"%d\" ControlsAccepted:\"%d\"]", function, label,
         AsInt(s.dwCurrentState), AsInt(s.dwControlsAccepted));
}

// Queries the status; false (logged) when the query fails.
bool Query(os::SC_HANDLE service, const char* function, os::ServiceStatus* status) {
    // After a failure *status holds no usable reading, so the callers return at once.
    const DWORD e = os::Services().QueryServiceStatus(service, status);
    if (e != os::kErrorSuccess) {
        LogF(0, 0, "[<%s>%s=%d. %s]", function, "Last Error Code", AsInt(e),
             "Couldn\xB4t get status of service");
        return false;
    }
    return true;
}

// A service whose stop control was accepted may still answer running until
// its handler has returned: that is no stop yet, so the stop also waits
// while the service runs.
constexpr PollTexts kStartPoll{"StartService", os::kServiceStartPending, 0, os::kServiceRunning,
                               "No progress made while trying to start service"};
constexpr PollTexts kStopPoll{"StopService", os::kServiceStopPending, os::kServiceRunning,
                              os::kServiceStopped, "No progress made while trying to stop service"};

// For a stop, both stop pending and running keep the wait going. For a start only start pending
// does, because alsoWaitedIn 0 turns the second test off.
bool Waiting(const PollTexts& t, DWORD state) {
    return state == t.pendingState || (t.alsoWaitedIn != 0 && state == t.alsoWaitedIn);
}

// The end of a wait that has left the waited states without reaching the
// goal. A start that fell back to stopped with an exit code did not start
// (one that stopped with code 0 had done its work once started); 1 or 0.
int32_t LeftWaiting(const PollTexts& t, const os::ServiceStatus& status) {
    // goalState tells a start from a stop, and only a start is checked for an exit code. A stop
    // that settles in some other state, such as paused, gets 1 here while Poll's *reached stays
    // false.
    if (t.goalState == os::kServiceRunning && status.dwCurrentState == os::kServiceStopped &&
        status.dwWin32ExitCode != 0) {
        // With this code the service reports an error number of its own in
        // dwServiceSpecificExitCode, so both numbers are logged.
        if (status.dwWin32ExitCode == os::kErrorServiceSpecificError) {
            LogF(0, 0, "[<%s> %s. Win32ExitCode=\"%d\" ServiceSpecificExitCode=\"%d\"]", t.function,
                 "Service stopped with an exit code", AsInt(status.dwWin32ExitCode),
                 AsInt(status.dwServiceSpecificExitCode));
        } else {
            LogF(0, 0, "[<%s> %s. Win32ExitCode=\"%d\"]", t.function,
                 "Service stopped with an exit code", AsInt(status.dwWin32ExitCode));
        }
        return 0;
    }
    WriteLog("[OK]", 0, 0);
    return 1;
}

// Logs the initial status, then polls a pending service until it reaches
// the goal state, leaves the waited states, or makes no progress for longer
// than its wait hint. 1 or 0.
int32_t Poll(os::SC_HANDLE service, const PollTexts& t, os::ServiceStatus status, bool* reached) {
    // status is a copy: it brings the first reading and then serves as the buffer for later ones.
    // *reached is written only when the goal state is seen, so the caller must set it to false
    // beforehand.
    LogStatus(t.function, "Service Initial Status", status);
    if (status.dwCurrentState == t.goalState) {
        *reached = true;
        WriteLog("[OK]", 0, 0);
        return 1;
    }
    // A service that has already settled elsewhere is judged without a single sleep.
    if (!Waiting(t, status.dwCurrentState)) {
        return LeftWaiting(t, status);
    }
    // Progress means a check point higher than the last one remembered. progressTick is the time
    // of the latest progress, at first the start of the wait.
    DWORD checkPoint = status.dwCheckPoint;
    DWORD progressTick = os::Clock().GetTickCount();
    for (;;) {
        // A tenth of the wait hint, within the bounds: a hint of 30000 ms sleeps 3000, one of 2000
        // is raised from 200 to 1000, and one of 200000 is cut from 20000 to 10000.
        const DWORD wait = std::clamp<DWORD>(status.dwWaitHint / 10, kMinPollMs, kMaxPollMs);
        os::Clock().Sleep(wait);
        // A failed query ends the wait as a failure, although the service may still be changing
        // state.
        if (!Query(service, t.function, &status)) {
            return 0;
        }
        LogStatus(t.function, "Service Status", status);
        if (status.dwCurrentState == t.goalState) {
            *reached = true;
            WriteLog("[OK]", 0, 0);
            return 1;
        }
        // A service that has left the waited states for another (a start
        // that fell back to stopped) is done with, whatever its check point.
        if (!Waiting(t, status.dwCurrentState)) {
            return LeftWaiting(t, status);
        }
        // A higher check point starts the time allowance afresh. Otherwise the time since the last
        // progress is compared with the newest hint: at 5000 ms the polls come about 1000 ms
        // apart, and the first one more than 5000 ms after the last progress gives up. The
        // subtraction is unsigned, so it stays right when the tick count wraps.
        if (status.dwCheckPoint > checkPoint) {
            checkPoint = status.dwCheckPoint;
            progressTick = os::Clock().GetTickCount();
        } else if (os::Clock().GetTickCount() - progressTick > status.dwWaitHint) {
            LogF(0, 0, "[<%s>%s: %s]", t.function, "ERROR", t.noProgress);
            return 0;
        }
    }
}

// The checks StartService and StopService make first. True when they may
// go on.
bool MayControl(os::SC_HANDLE service) {
    // Systems outside the NT family have no service manager, so this is settled before the handle
    // is looked at.
    if (!IsNtFamily(Run().OsKind)) {
        WriteLog("Error, system is not NT.", 0, 0);
        return false;
    }
    if (service == nullptr) {
        WriteLog("Error, handle to service is NULL", 0, 0);
        return false;
    }
    return true;
}

}  // namespace

int32_t StartService(os::SC_HANDLE service) {
    try {
        bool reached = false;
        LogF(1, 5, "[%s]", "Trying to start service");
        if (!MayControl(service)) {
            return 0;
        }
        DWORD e = os::kErrorSuccess;
        // The error comes back in e, and the branches below tell the refusals apart by it.
        if (!os::Services().StartServiceA(service, &e)) {
            // A refusal without an error code can't be told apart further, so it is a failure with
            // a message of its own.
            if (e == os::kErrorSuccess) {
                LogF(0, 0, "[<StartService>%s]", "Error GetLastError returns 0.");
                return 0;
            }
            // The goal is met already, so this counts as success and needs no poll.
            if (e == os::kErrorServiceAlreadyRunning) {
                LogF(0, 0, "[%s]%s", "Service is already running", "[OK]");
                return 1;
            }
            if (e == os::kErrorInvalidHandle) {
                LogF(0, 0, "[%s]", "Error: Handle de servicio no v\xE1lido.");
                return 0;
            }
            const std::string text = SystemText(e);
            if (!text.empty()) {
                LogF(0, 0,
                     "[<StartService> Error Couldn\xB4t start service. LastErrorCode=\"%d\" "
                     "ErrorMess:\"%s\"]",
                     AsInt(e), text.c_str());
            } else {
                LogF(0, 0, "[<StartService> Error Couldn\xB4t start service. LastErrorCode=\"%d\"]",
                     AsInt(e));
            }
            return 0;
        }
        // The start call can return while the service is still starting, so its state is queried
        // and handed to Poll as the first reading.
        os::ServiceStatus status{};
        if (!Query(service, "StartService", &status)) {
            return 0;
        }
        return Poll(service, kStartPoll, status, &reached);
    } catch (...) {
        LogF(1, 5, "[<StartService> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

// A result of 1 also covers a service that does not exist, is marked for deletion or was not
// running. *stopped is the narrower answer: true only when this call saw the service reach the
// stopped state.
int32_t StopService(os::SC_HANDLE service, bool* stopped) {
    try {
        bool reached = false;
        // Cleared first, so the early returns below leave it false.
        if (stopped != nullptr) {
            *stopped = false;
        }
        LogF(1, 5, "[%s]", "Trying to stop service");
        if (!MayControl(service)) {
            return 0;
        }
        os::ServiceStatus status{};
        // The control call fills status with the service's latest state, which serves Poll as its
        // first reading without a separate query.
        const DWORD e = os::Services().ControlService(service, os::kServiceControlStop, &status);
        switch (e) {
            case os::kErrorSuccess:
                break;
            case os::kErrorServiceDoesNotExist:
                LogF(0, 0, "[%s]%s", "Service doesn\xB4t exist", "[OK]");
                return 1;
            case os::kErrorServiceMarkedForDelete:
                LogF(0, 0, "[%s]%s", "Service is marked for deleted", "[OK]");
                return 1;
            case os::kErrorServiceNotActive:
                LogF(0, 0, "[%s]%s", "Service is already stopped", "[OK]");
                return 1;
            // Dependent services are not stopped from here; they have to be down before this call
            // can succeed.
            case os::kErrorDependentServicesRunning:
                LogF(0, 0, "[<StopService>%s]",
                     "Couldn\xB4t stop service because it has dependent services running");
                return 0;
            case os::kErrorInvalidServiceControl:
                LogF(0, 0, "[<StopService>%s]",
                     "Couldn\xB4t stop service. The requested control is not valid for this "
                     "service.");
                return 0;
            default: {
                const std::string text = SystemText(e);
                if (!text.empty()) {
                    LogF(0, 0, "[<StopService> %s. LastErrorCode=\"%d\" ErrorMess:\"%s\"]",
                         "Couldn\xB4t get control of service to stop and delete it", AsInt(e),
                         text.c_str());
                } else {
                    LogF(0, 0, "[<StopService> %s. LastErrorCode=\"%d\"]",
                         "Couldn\xB4t get control of service to stop and delete it", AsInt(e));
                }
                return 0;
            }
        }
        const int32_t result = Poll(service, kStopPoll, status, &reached);
        // Both parts are needed: Poll also returns 1 when the service left the waited states for
        // one other than the goal, and reached is false then.
        if (stopped != nullptr) {
            *stopped = result != 0 && reached;
        }
        return result;
    } catch (...) {
        LogF(1, 5, "[<StopService> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

// A service that does not exist or is already marked for deletion counts as deleted, so repeating
// the call for a name that is gone returns 1.
int32_t DeleteService(os::SC_HANDLE manager, const char* name, int32_t* resultWord) {
    try {
        LogF(1, 3, "[%s: %s]", "Deleting service", name ? name : "");
        // resultWord is required as well, because its NeedReboot bit decides below whether a stop
        // is tried.
        if (name == nullptr || resultWord == nullptr || *name == '\0') {
            LogF(1, 4, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        DWORD e = os::kErrorSuccess;
        // The guard closes the handle on each way out. This matters for the deletion itself:
        // Windows drops a deleted service's entry only after the last open handle to it is closed.
        ScopedScHandle service(os::Services().OpenServiceA(manager, name, kServiceAccess, &e));
        if (!service) {
            if (e == os::kErrorServiceDoesNotExist) {
                LogF(0, 0, "[%s]%s", "Service doesn\xB4t exist", "[OK]");
                return 1;
            }
            if (e == os::kErrorServiceMarkedForDelete) {
                LogF(0, 0, "[%s]%s", "Service is marked for deleted", "[OK]");
                return 1;
            }
            LogF(0, 0, "[%s=%d: %s]", "Last Error Code", AsInt(e), "Couldn\xB4t open service");
            return 0;
        }
        // With NeedReboot already set no stop is tried. A stop that fails is only logged and the
        // deletion goes on, since Windows accepts the deletion of a running service and completes
        // it once the service has stopped and its handles are closed.
        if (!HasResultBit(resultWord, NeedReboot) && !StopService(service.get())) {
            LogF(0, 0, "[%s. %s]", "ERROR", "Couldn\xB4t stop service");
        }
        LogF(0, 0, "[%s]", "Trying to delete service.");
        e = os::Services().DeleteService(service.get());
        switch (e) {
            case os::kErrorSuccess:
                WriteLog("[OK]", 0, 0);
                return 1;
            // The deletion is already pending in the system, so there is nothing left to do and
            // the result is 1.
            case os::kErrorServiceMarkedForDelete:
                LogF(0, 0, "[%s]", "Service is marked for deleted");
                return 1;
            case os::kErrorInvalidFunction:
                LogF(0, 0, "[%s]%s",
                     "ERROR_INVALID_FUNCTION: Probably service was running but it was delete OK",
                     "[OK]");
                return 1;
            default:
                // The fourth text is the system's own text of the error.
                LogF(0, 0, "[%s=%d. %s. %s]", "Last Error Code", AsInt(e),
                     "Couldn\xB4t delete service", SystemText(e).c_str());
                return 0;
        }
    } catch (...) {
        LogF(1, 3, "[<DeleteService> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

namespace {

// A service the manager does not know, started or stopped by the custom
// installer module that installed it. A failure here is only logged.
// True when the module did it.
bool StartStopThroughCustomInstaller(const std::string& name, const std::string& path,
                                     int32_t mode);

// One name of StartStopServices. 1, or 0 when it failed; *changed when this
// call stopped or started it, *missing when it does not exist.
int32_t StartStopOne(os::SC_HANDLE manager, const std::string& name, int32_t mode, bool* changed,
                     bool* missing) {
    LogF(1, 6, "[%s. SrvName:%s]", "Trying to start or stop service.", name.c_str());
    DWORD e = os::kErrorSuccess;
    ScopedScHandle service(os::Services().OpenServiceA(manager, name.c_str(), kServiceAccess, &e));
    if (service) {
        // Mode 1 starts the service and any other value stops it. For a stop, changed is passed on
        // to StopService, which leaves it false when the service was stopped already.
        if (mode == 1) {
            if (!StartService(service.get())) {
                LogF(0, 0, "[%s. %s]", "ERROR", "Couldn\xB4t start service.");
                return 0;
            }
            *changed = true;
        } else if (!StopService(service.get(), changed)) {
            LogF(0, 0, "[%s. %s]", "ERROR", "Couldn\xB4t stop service");
            return 0;
        }
        return 1;
    }
    switch (e) {
        case os::kErrorServiceDoesNotExist: {
            const CustomInstallerPathTable& paths = CustomInstallerPaths();
            auto it = paths.find(name);
            // The result is 1 whatever the module answers. Only *changed shows whether it did the
            // work, so a module's failure does not add to the report's failures.
            if (it != paths.end()) {
                *changed = StartStopThroughCustomInstaller(name, it->second, mode);
                return 1;
            }
            // Known neither to the manager nor to the table: this is the one outcome that sets
            // *missing, and it counts as a failure too.
            LogF(0, 0, "[%s=%d: %s]", "Last Error Code", AsInt(e), "Couldn\xB4t open service");
            *missing = true;
            return 0;
        }
        case os::kErrorServiceMarkedForDelete:
            LogF(0, 0, "[%s]%s", "Service is marked for deleted", "[OK]");
            return 1;
        case os::kErrorServiceAlreadyRunning:
            LogF(0, 0, "[%s]%s", "Service is already running", "[OK]");
            return 1;
        case os::kErrorServiceNotActive:
            LogF(0, 0, "[%s]", "Service is already stopped[OK]");
            return 1;
        default:
            LogF(0, 0, "[%s=%d: %s]", "Last Error Code", AsInt(e), "Couldn\xB4t open service");
            return 0;
    }
}

bool StartStopThroughCustomInstaller(const std::string& name, const std::string& path,
                                     int32_t mode) {
    CustomInstaller* installer = GetCustomInstaller(path);
    // Without an instance there is nothing to release, so this return skips
    // ReleaseCustomInstaller.
    if (installer == nullptr) {
        WriteLog("Error, can't get an installer instance! ", 1, 5);
        return false;
    }
    LogF(1, 0, "[%s%s%s%s%s]", mode == 1 ? "Starting" : "Stopping", " service ", name.c_str(),
         " through custom installer ", path.c_str());
    // Any non-zero answer counts as done.
    const int32_t done = mode == 1 ? installer->Start(name.c_str()) : installer->Stop(name.c_str());
    if (done) {
        WriteLog("[OK]", 0, 0);
    } else {
        LogF(0, 0, "%s0x%X", "[FAIL] LastError = ", installer->LastError());
    }
    // Comes after the last use of installer, LastError included, and runs whether the module
    // succeeded or reported a failure.
    ReleaseCustomInstaller();
    return done != 0;
}

}  // namespace

// names is a copy, so resetting the report can't empty it, even when the caller passes the
// report's own changed list back in.
int32_t StartStopServices(std::vector<std::string> names, int32_t count, int32_t mode,
                          StartStopReport* report) {
    // Stands in when the caller wants no report, so the code below can fill done without testing
    // for null.
    StartStopReport unused;
    StartStopReport& done = report != nullptr ? *report : unused;
    done = StartStopReport{};
    try {
        LogF(1, 5, "<StartStopServices> Inicio Funci\xF3n");
        // The sign is tested first, as a negative count cast to size_t would become a huge number.
        // count may be smaller than the list: with three names and count 2, only the first two are
        // handled.
        if (count < 0 || names.size() < static_cast<size_t>(count)) {
            LogF(1, 6, "[%s: %s]", "ERROR", "Incorrect parameters");
            ++done.failures;
            return 0;
        }
        // Returns before the system check and the manager, so an empty run succeeds anywhere.
        if (count == 0) {
            LogF(1, 6, "[%s]", "No service data to stop");
            return 1;
        }
        int32_t result = 1;
        if (!IsNtFamily(Run().OsKind)) {
            LogF(1, 6, "[%s: %s]", "ERROR", "Operating system not recognized");
            result = 0;
        } else {
            DWORD e = os::kErrorSuccess;
            ScopedScHandle manager(
                os::Services().OpenSCManagerA(nullptr, "ServicesActive", kManagerAccess, &e));
            if (!manager) {
                LogF(1, 6, "[%s=%d. %s]", "Last Error Code", AsInt(e),
                     "Couldn\xB4t open Service Control Manager");
                result = 0;
            } else {
                // A failing name does not end the loop. If the second of three names is missing,
                // the first and third are still handled, and the report shows failures 1 and
                // missing 1 with a result of 0.
                for (int32_t i = 0; i < count; ++i) {
                    const std::string& name = names[static_cast<size_t>(i)];
                    bool changed = false;
                    bool missing = false;
                    if (!StartStopOne(manager.get(), name, mode, &changed, &missing)) {
                        result = 0;
                        ++done.failures;
                        done.missing += missing ? 1 : 0;
                    }
                    if (changed) {
                        done.changed.push_back(name);
                    }
                }
            }
        }
        // Reached with no failure counted when the system is not of the NT family or the manager
        // could not be opened. Counting one here keeps the rule that a result of 0 comes with at
        // least one failure.
        if (result == 0 && done.failures == 0) {
            ++done.failures;  // the run as a whole failed
        }
        LogF(1, 5, "<StartStopServices> Fin Funci\xF3n");
        return result;
    } catch (...) {
        // Names already added to done.changed stay there, so the report still tells what was
        // changed before the exception.
        LogF(1, 6, "[<StartStopServices> %s: %s]", "ERROR", "Unhandled exception");
        ++done.failures;
        return 0;
    }
}

}  // namespace zor
