/*
 * Builds a Platform whose service pointers lead to fault decorators, each wrapping the matching
 * service of an inner platform and all sharing one FaultInjector. The decorators live in a heap
 * block owned by the FaultPlatform, so the pointers in platform() hold only while that object
 * lives. The inner services and the injector are kept by reference and must outlive it.
 */
#include "platform/decorators/fault_platform.h"

#include "platform/decorators/fault_core.h"
#include "platform/decorators/fault_loader.h"
#include "platform/decorators/fault_netcfg.h"
#include "platform/decorators/fault_profile.h"
#include "platform/decorators/fault_registry.h"
#include "platform/decorators/fault_services.h"
#include "platform/decorators/fault_versions.h"

namespace zor::os {

// One decorator per service that has operations; the others pass through.
struct FaultPlatform::Services {
    // Each service named here is bound by reference through its pointer, so the inner platform
    // must supply all ten.
    Services(const Platform& inner, FaultInjector& f)
        : system(*inner.system, f),
          clock(*inner.clock, f),
          files(*inner.files, f),
          profile(*inner.profile, f),
          registry(*inner.registry, f),
          versions(*inner.versions, f),
          setupapi(*inner.setupapi, f),
          netcfg(*inner.netcfg, f),
          services(*inner.services, f),
          loader(*inner.loader, f) {}
    FaultSystem system;
    FaultClock clock;
    FaultFiles files;
    FaultProfile profile;
    FaultRegistry registry;
    FaultVersions versions;
    FaultSetupApi setupapi;
    FaultNetCfg netcfg;
    FaultServices services;
    FaultLoader loader;
};

// platform_ starts as a copy of inner, so a service not replaced below keeps inner's own pointer.
FaultPlatform::FaultPlatform(const Platform& inner, FaultInjector& faults)
    : services_(std::make_unique<Services>(inner, faults)), platform_(inner) {
    platform_.system = &services_->system;
    platform_.clock = &services_->clock;
    platform_.files = &services_->files;
    platform_.profile = &services_->profile;
    platform_.registry = &services_->registry;
    platform_.versions = &services_->versions;
    platform_.setupapi = &services_->setupapi;
    platform_.netcfg = &services_->netcfg;
    platform_.services = &services_->services;
    platform_.loader = &services_->loader;
}

// Defined where Services is complete, since unique_ptr cannot delete an incomplete type.
FaultPlatform::~FaultPlatform() = default;

}  // namespace zor::os
