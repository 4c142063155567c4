// An open registry key, closed when the guard goes.
#pragma once

#include "platform/platform.h"

namespace zor {

class ScopedKey {
  public:
    explicit ScopedKey(os::HKEY key) : key_(key) {}
    ~ScopedKey() {
        if (key_ != nullptr) {
            os::Registry().RegCloseKey(key_);
        }
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    os::HKEY get() const { return key_; }

  private:
    os::HKEY key_;
};

}  // namespace zor
