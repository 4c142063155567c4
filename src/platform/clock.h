// Clock: local time, tick count and sleeping.
#pragma once

#include "platform/types.h"

namespace zor::os {

class IClock {
public:
    virtual ~IClock() = default;
    virtual void GetLocalTime(SystemTime* time) = 0;
    virtual DWORD GetTickCount() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

}  // namespace zor::os
