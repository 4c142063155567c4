// Dynamic loading of modules.
#pragma once

#include "platform/types.h"

namespace zor::os {

class ILoader {
  public:
    virtual ~ILoader() = default;
};

}  // namespace zor::os
