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

private:
    SimMachine& m_;
};

}  // namespace zor::sim
