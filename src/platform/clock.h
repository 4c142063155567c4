// Clock: local time, tick count, sleeping and file time conversions.
#pragma once

#include "platform/types.h"

namespace zor::os {

class IClock {
  public:
    virtual ~IClock() = default;
    virtual void GetLocalTime(SystemTime* time) = 0;
    virtual DWORD GetTickCount() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    // FileTimeToLocalFileTime: UTC to the machine's local time; false when
    // the system refuses the value.
    virtual bool FileTimeToLocalFileTime(const FileTime& utc, FileTime* local) = 0;
    // FileTimeToSystemTime: calendar fields; false for values at or above
    // 0x8000000000000000.
    virtual bool FileTimeToSystemTime(const FileTime& time, SystemTime* fields) = 0;
};

}  // namespace zor::os
