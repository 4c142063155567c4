// Registry.
#pragma once

#include "platform/types.h"

namespace zor::os {

class IRegistry {
public:
    virtual ~IRegistry() = default;
};

}  // namespace zor::os
