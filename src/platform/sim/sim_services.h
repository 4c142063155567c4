#pragma once

#include "platform/unimplemented.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimServices : public os::UnimplementedServices {
  public:
    explicit SimServices(SimMachine& machine) : m_(machine) {}

  private:
    [[maybe_unused]] SimMachine& m_;
};

}  // namespace zor::sim
