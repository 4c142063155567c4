#pragma once

#include "platform/setupapi.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimSetupApi : public os::ISetupApi {
public:
    explicit SimSetupApi(SimMachine& machine) : m_(machine) {}

private:
    [[maybe_unused]] SimMachine& m_;
};

}  // namespace zor::sim
