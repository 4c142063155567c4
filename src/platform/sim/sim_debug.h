// The simulated machine's debug output channel.
#pragma once

#include "platform/debug.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

// Debug output is kept by the machine, in order.
class SimDebug : public os::IDebug {
  public:
    explicit SimDebug(SimMachine& machine) : m_(machine) {}
    void OutputDebugStringA(const char* text) override {
        m_.debugOutput.emplace_back(text ? text : "");
    }
    void OutputDebugStringW(const char16_t* text) override {
        m_.debugOutputW.emplace_back(text ? text : u"");
    }

  private:
    SimMachine& m_;
};

}  // namespace zor::sim
