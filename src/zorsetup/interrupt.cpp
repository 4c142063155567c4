#include "zorsetup/interrupt.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace zor::setup {

namespace {

std::atomic<int> g_interrupts{0};

constexpr char kRefusal[] =
    "\nzorsetup: stopping after the record in progress; the engine cannot be stopped inside one\n";

#ifdef _WIN32
BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (g_interrupts.fetch_add(1) > 0) {
                DWORD written = 0;
                WriteFile(GetStdHandle(STD_ERROR_HANDLE), kRefusal, sizeof kRefusal - 1, &written,
                          nullptr);
            }
            return TRUE;
        case CTRL_LOGOFF_EVENT:
            // Some user logs off: only a program running as a service sees
            // it, and it is no reason to stop the installation.
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The system ends the process once this returns (or its grace
            // time is over): the handler's thread waits, so that the record
            // in progress can finish and the program end itself.
            g_interrupts.fetch_add(1);
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}
#else
void OnSignal(int) {
    if (g_interrupts.fetch_add(1) > 0) {
        // Only what a signal handler may call.
        const ssize_t ignored = write(STDERR_FILENO, kRefusal, sizeof kRefusal - 1);
        (void)ignored;
    }
}
#endif

}  // namespace

void WatchInterrupts() {
#ifdef _WIN32
    SetConsoleCtrlHandler(&OnControl, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction before {};
    if (sigaction(SIGINT, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
        sigaction(SIGINT, &action, nullptr);
    }
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool Interrupted() {
    return g_interrupts.load() > 0;
}

void EndProcess(int code) {
    std::fflush(nullptr);
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(code));
#else
    std::_Exit(code);
#endif
}

}  // namespace zor::setup
