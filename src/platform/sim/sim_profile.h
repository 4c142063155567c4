#pragma once

#include "platform/profile.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimProfile : public os::IProfile {
public:
    explicit SimProfile(SimMachine& machine) : m_(machine) {}

private:
    [[maybe_unused]] SimMachine& m_;
};

}  // namespace zor::sim
