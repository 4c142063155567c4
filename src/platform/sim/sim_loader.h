#pragma once

#include "platform/loader.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimLoader : public os::ILoader {
  public:
    explicit SimLoader(SimMachine& machine) : m_(machine) {}

  private:
    [[maybe_unused]] SimMachine& m_;
};

}  // namespace zor::sim
