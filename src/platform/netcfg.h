// Network configuration engine.
#pragma once

#include "platform/types.h"

namespace zor::os {

class INetCfg {
public:
    virtual ~INetCfg() = default;
};

}  // namespace zor::os
