#pragma once

#include "platform/registry.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimRegistry : public os::IRegistry {
public:
    explicit SimRegistry(SimMachine& machine) : m_(machine) {}

private:
    [[maybe_unused]] SimMachine& m_;
};

}  // namespace zor::sim
