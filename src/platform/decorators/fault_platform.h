// A platform whose operations first consult a FaultInjector and otherwise
// pass through to another platform (any backend).
#pragma once

#include <memory>

#include "platform/decorators/fault_injector.h"
#include "platform/platform.h"

namespace zor::os {

class FaultPlatform {
  public:
    FaultPlatform(const Platform& inner, FaultInjector& faults);
    ~FaultPlatform();
    FaultPlatform(const FaultPlatform&) = delete;
    FaultPlatform& operator=(const FaultPlatform&) = delete;

    const Platform& platform() const { return platform_; }

  private:
    struct Services;
    std::unique_ptr<Services> services_;
    Platform platform_;
};

}  // namespace zor::os
