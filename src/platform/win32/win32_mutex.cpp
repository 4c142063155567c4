/*
 * Opens or creates a named mutex and waits to own it; the returned object holds it until
 * destroyed. That must happen on the thread that acquired it, because Windows lets no other
 * release it.
 */
#include "platform/win32/win32_mutex.h"

#include "platform/win32/win.h"

namespace zor::win32 {

std::unique_ptr<NamedMutex> NamedMutex::Acquire(const std::string& name, unsigned long waitMs,
                                                unsigned long* error) {
    // Ownership is not asked for here, so a new and an existing mutex both go through the wait
    // below.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        *error = GetLastError();
        return nullptr;
    }
    const DWORD answer = WaitForSingleObject(mutex, waitMs);
    // An abandoned mutex (its holder ended without giving it back) is owned.
    if (answer != WAIT_OBJECT_0 && answer != WAIT_ABANDONED) {
        *error = answer == WAIT_TIMEOUT ? 0 : GetLastError();
        CloseHandle(mutex);
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(mutex));
}

NamedMutex::~NamedMutex() {
    ReleaseMutex(static_cast<HANDLE>(handle_));
    CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace zor::win32
