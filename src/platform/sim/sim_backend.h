// The simulated machine's services, gathered into one platform.
#pragma once

#include "platform/platform.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_debug.h"
#include "platform/sim/sim_durable.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_loader.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_netcfg.h"
#include "platform/sim/sim_profile.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_services.h"
#include "platform/sim/sim_setupapi.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_versions.h"

namespace zor::sim {

// Owns one object per platform service, all built on the same SimMachine, so the services work on
// one shared state. The machine is only referenced, not owned, and has to outlive this object.
class SimBackend {
  public:
    explicit SimBackend(SimMachine& machine)
        : machine_(machine),
          system_(machine),
          clock_(machine),
          debug_(machine),
          files_(machine),
          profile_(machine),
          registry_(machine),
          versions_(machine),
          setupapi_(machine),
          netcfg_(machine),
          services_(machine),
          loader_(machine) {}

    // A copy would put a second set of services on the same machine, while platforms handed out
    // earlier still pointed into the first.
    SimBackend(const SimBackend&) = delete;
    SimBackend& operator=(const SimBackend&) = delete;

    SimMachine& machine() { return machine_; }
    // The member is the durable registry; callers reach that same object through its SimRegistry
    // type.
    SimRegistry& registry() { return registry_; }

    // The result holds bare pointers to the members below, so it can be used only while this
    // backend lives. Calling again gives the same pointers, not new services.
    os::Platform platform() {
        os::Platform p;
        p.system = &system_;
        p.clock = &clock_;
        p.debug = &debug_;
        p.files = &files_;
        p.profile = &profile_;
        p.registry = &registry_;
        p.versions = &versions_;
        p.setupapi = &setupapi_;
        p.netcfg = &netcfg_;
        p.services = &services_;
        p.loader = &loader_;
        return p;
    }

  private:
    SimMachine& machine_;
    SimSystem system_;
    SimClock clock_;
    SimDebug debug_;
    SimDurableFiles files_;
    SimDurableProfile profile_;
    SimDurableRegistry registry_;
    SimVersions versions_;
    SimDurableSetupApi setupapi_;
    SimNetCfg netcfg_;
    SimDurableServices services_;
    SimLoader loader_;
};

}  // namespace zor::sim
