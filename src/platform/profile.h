// Private-profile (INI) files.
#pragma once

#include "platform/types.h"

namespace zor::os {

class IProfile {
public:
    virtual ~IProfile() = default;
};

}  // namespace zor::os
