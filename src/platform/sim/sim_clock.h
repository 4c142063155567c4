// The simulated machine's clock and sleep: virtual time kept by the machine.
#pragma once

#include "platform/clock.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

// The virtual clock: sleeping advances it at once.
class SimClock : public os::IClock {
  public:
    explicit SimClock(SimMachine& machine) : m_(machine) {}
    void GetLocalTime(os::SystemTime* time) override { *time = m_.LocalTime(); }
    DWORD GetTickCount() override { return m_.TickCount(); }
    void Sleep(DWORD milliseconds) override { m_.Advance(milliseconds); }
    bool FileTimeToLocalFileTime(const os::FileTime& utc, os::FileTime* local) override {
        // A minute is 600,000,000 units of 100 ns, so an offset of 120 minutes adds
        // 72,000,000,000.
        const int64_t shift = m_.utcOffsetMinutes * 600000000LL;
        const int64_t value = static_cast<int64_t>(os::FileTimeValue(utc)) + shift;
        // A negative offset can push a time close to 1601 below zero, which an unsigned file time
        // cannot hold; *local is then left untouched.
        if (value < 0) {
            return false;
        }
        *local = os::MakeFileTime(static_cast<uint64_t>(value));
        return true;
    }
    bool FileTimeToSystemTime(const os::FileTime& time, os::SystemTime* fields) override {
        const uint64_t value = os::FileTimeValue(time);
        // Refused before the cast to a signed count, with *fields left as it was. Below, 10000
        // units make a millisecond: 25,000 units give 2, the rest is dropped.
        if (value >= 0x8000000000000000ull) {
            return false;
        }
        *fields = SimMachine::CalendarFromMs(static_cast<int64_t>(value / 10000));
        return true;
    }

  private:
    SimMachine& m_;
};

}  // namespace zor::sim
