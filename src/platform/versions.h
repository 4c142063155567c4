// Version resources of files.
#pragma once

#include "platform/types.h"

namespace zor::os {

class IVersions {
public:
    virtual ~IVersions() = default;
};

}  // namespace zor::os
