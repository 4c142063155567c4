// A named mutex of the system, for a program that lets one run at a time
// (the setup program); no system header is seen through this one.
#pragma once

#include <memory>
#include <string>

namespace zor::win32 {

class NamedMutex {
  public:
    // The mutex of that name, owned within waitMs: null with *error (0 when
    // another holder kept it past the wait, the system's error otherwise).
    static std::unique_ptr<NamedMutex> Acquire(const std::string& name, unsigned long waitMs,
                                               unsigned long* error);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

  private:
    explicit NamedMutex(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace zor::win32
