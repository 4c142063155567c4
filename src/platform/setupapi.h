// SetupAPI INF files.
#pragma once

#include "platform/types.h"

namespace zor::os {

class ISetupApi {
public:
    virtual ~ISetupApi() = default;
};

}  // namespace zor::os
