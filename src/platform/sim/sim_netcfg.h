// The simulated machine's network configuration engine behind COM.
#pragma once

#include "platform/netcfg.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

// COM and the network configuration engine over the machine's
// SimNetConfig. The engine keeps its changes until Apply; Uninitialize
// drops those not applied. Install finds the component's id among the
// models of the INFs in the INF store. Waiting for a write lock that
// another client holds advances the machine's clock by the time-out.
class SimNetCfg : public os::INetCfg {
  public:
    explicit SimNetCfg(SimMachine& machine) : m_(machine) {}
    os::HRESULT CoInitialize() override;
    void CoUninitialize() override;
    os::HRESULT CreateNetCfg(os::NetCfgObject** netCfg) override;
    void* CoTaskMemAlloc(size_t size) override;
    void CoTaskMemFree(void* block) override;

  private:
    SimMachine& m_;
};

}  // namespace zor::sim
