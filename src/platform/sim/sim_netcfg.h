#pragma once

#include "platform/netcfg.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimNetCfg : public os::INetCfg {
public:
    explicit SimNetCfg(SimMachine& machine) : m_(machine) {}

private:
    [[maybe_unused]] SimMachine& m_;
};

}  // namespace zor::sim
