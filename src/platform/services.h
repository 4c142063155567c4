// Service control manager.
#pragma once

#include "platform/types.h"

namespace zor::os {

class IServices {
  public:
    virtual ~IServices() = default;
};

}  // namespace zor::os
