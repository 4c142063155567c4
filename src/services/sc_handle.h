// A manager or service handle closed when the guard goes away.
#pragma once

#include "platform/platform.h"

namespace zor {

class ScopedScHandle {
  public:
    explicit ScopedScHandle(os::SC_HANDLE handle = nullptr) : handle_(handle) {}
    ~ScopedScHandle() { reset(); }
    // Copying is deleted because two guards over one handle would each close it.
    ScopedScHandle(const ScopedScHandle&) = delete;
    ScopedScHandle& operator=(const ScopedScHandle&) = delete;

    os::SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Closes the handle held so far before taking the new one, so the guard owns at most one;
    // without an argument it ends up empty.
    void reset(os::SC_HANDLE handle = nullptr) {
        if (handle_ != nullptr) {
            os::Services().CloseServiceHandle(handle_);
        }
        handle_ = handle;
    }

  private:
    os::SC_HANDLE handle_;
};

}  // namespace zor
