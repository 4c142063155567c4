#pragma once

#include "platform/versions.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimVersions : public os::IVersions {
public:
    explicit SimVersions(SimMachine& machine) : m_(machine) {}

private:
    [[maybe_unused]] SimMachine& m_;
};

}  // namespace zor::sim
