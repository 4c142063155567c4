// The simulated machine's SetupAPI: INF files read and stored in the
// machine's INF store.
#pragma once

#include <map>
#include <memory>

#include "platform/setupapi.h"
#include "platform/sim/sim_inf.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

// SetupAPI over the machine's files. The INF store is the folder inf of the
// Windows directory; copies are named oem0.inf, oem1.inf, ... and an INF
// already stored with the same content keeps its stored name.
class SimSetupApi : public os::ISetupApi {
  public:
    explicit SimSetupApi(SimMachine& machine) : m_(machine) {}
    ~SimSetupApi() override;

    os::HInf SetupOpenInfFileW(const char16_t* fileName, DWORD style, DWORD* error) override;
    void SetupCloseInfFile(os::HInf inf) override;
    bool SetupFindFirstLineW(os::HInf inf, const char16_t* section, const char16_t* key,
                             os::InfContext* context, DWORD* error) override;
    bool SetupGetStringFieldW(const os::InfContext* context, DWORD fieldIndex, char16_t* buffer,
                              DWORD size, DWORD* requiredSize, DWORD* error) override;
    bool SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation, DWORD mediaType,
                          DWORD copyStyle, char16_t* destination, DWORD destinationSize,
                          DWORD* requiredSize, DWORD* error) override;

  private:
    SimMachine& m_;
    std::map<void*, std::unique_ptr<SimInf>> open_;
};

}  // namespace zor::sim
