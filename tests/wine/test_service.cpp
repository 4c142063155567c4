// A real service program for the tests under Wine. It runs no work of its
// own: it goes through its start and stop as the test chose on its command
// line (the arguments of the service's image path), reporting pending
// states with wait hints and check points to the service control manager.
//
//   zortestsvc.exe [--start-ms N] [--start-hint N] [--start-step N]
//                  [--stop-ms N] [--stop-hint N] [--stop-step N]
//                  [--stop-running N] [--fall-back CODE] [--no-stop]
//
// --start-ms: time start pending; --start-hint: the wait hint it reports;
// --start-step: the check point goes up every so many ms (0: never);
// --fall-back: the start ends stopped with this exit code instead of
// running; --no-stop: the stop control is not accepted. The same for stop;
// --stop-running: after taking the stop control the service still answers
// running for so many ms (part of --stop-ms) before it reports stop
// pending, as a service whose handler leaves the status to its main thread.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Phase {
    DWORD ms = 0;
    DWORD hint = 0;
    DWORD step = 0;
};

Phase g_start;
Phase g_stop;
DWORD g_fallBack = 0;
DWORD g_stopRunning = 0;
bool g_acceptStop = true;

SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status{};
CRITICAL_SECTION g_lock;
HANDLE g_stopEvent = nullptr;

void Report(DWORD state, DWORD checkPoint, DWORD hint, DWORD exitCode = NO_ERROR) {
    EnterCriticalSection(&g_lock);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted =
        state == SERVICE_RUNNING && g_acceptStop ? SERVICE_ACCEPT_STOP : 0;
    g_status.dwWin32ExitCode = exitCode;
    g_status.dwServiceSpecificExitCode = 0;
    g_status.dwCheckPoint = checkPoint;
    g_status.dwWaitHint = hint;
    SetServiceStatus(g_handle, &g_status);
    LeaveCriticalSection(&g_lock);
}

// Stays in a pending state for the phase's time, raising the check point
// every step.
void Pending(DWORD state, const Phase& p) {
    DWORD checkPoint = 1;
    Report(state, checkPoint, p.hint);
    const DWORD begin = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - begin;
        if (elapsed >= p.ms) {
            return;
        }
        DWORD wait = p.ms - elapsed;
        if (p.step != 0 && p.step < wait) {
            wait = p.step;
        }
        Sleep(wait);
        if (p.step != 0) {
            Report(state, ++checkPoint, p.hint);
        }
    }
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control == SERVICE_CONTROL_STOP && g_acceptStop) {
        // Stop pending before the control returns, so the caller sees it;
        // with --stop-running the status stays running for now.
        if (g_stopRunning == 0) {
            Report(SERVICE_STOP_PENDING, 1, g_stop.hint);
        }
        SetEvent(g_stopEvent);
        return NO_ERROR;
    }
    if (control == SERVICE_CONTROL_INTERROGATE) {
        return NO_ERROR;
    }
    return ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, LPSTR* argv) {
    g_handle = RegisterServiceCtrlHandlerExA(argv[0], Handler, nullptr);
    if (g_handle == nullptr) {
        return;
    }
    Pending(SERVICE_START_PENDING, g_start);
    if (g_fallBack != 0) {
        Report(SERVICE_STOPPED, 0, 0, g_fallBack);
        return;
    }
    Report(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(g_stopEvent, INFINITE);
    Phase rest = g_stop;
    if (g_stopRunning != 0) {
        Sleep(g_stopRunning);
        rest.ms = g_stop.ms > g_stopRunning ? g_stop.ms - g_stopRunning : 0;
    }
    Pending(SERVICE_STOP_PENDING, rest);
    Report(SERVICE_STOPPED, 0, 0);
}

DWORD Number(const char* text) {
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "0";
        bool takesValue = true;
        if (std::strcmp(a, "--start-ms") == 0) {
            g_start.ms = Number(v);
        } else if (std::strcmp(a, "--start-hint") == 0) {
            g_start.hint = Number(v);
        } else if (std::strcmp(a, "--start-step") == 0) {
            g_start.step = Number(v);
        } else if (std::strcmp(a, "--stop-ms") == 0) {
            g_stop.ms = Number(v);
        } else if (std::strcmp(a, "--stop-hint") == 0) {
            g_stop.hint = Number(v);
        } else if (std::strcmp(a, "--stop-step") == 0) {
            g_stop.step = Number(v);
        } else if (std::strcmp(a, "--stop-running") == 0) {
            g_stopRunning = Number(v);
        } else if (std::strcmp(a, "--fall-back") == 0) {
            g_fallBack = Number(v);
        } else {
            takesValue = false;
            if (std::strcmp(a, "--no-stop") == 0) {
                g_acceptStop = false;
            }
        }
        if (takesValue) {
            ++i;
        }
    }
    InitializeCriticalSection(&g_lock);
    g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : static_cast<int>(GetLastError());
}
