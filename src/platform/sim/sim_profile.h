#pragma once

#include <string>

#include "platform/profile.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

// INI files read as Windows reads them. A machine of the 9x family keeps
// comment lines in the sections it returns, as that family's reader did.
class SimProfile : public os::IProfile {
  public:
    explicit SimProfile(SimMachine& machine) : m_(machine) {}
    DWORD GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                    const char* fileName, DWORD* error) override;
    DWORD WritePrivateProfileSectionA(const char* section, const char* lines,
                                      const char* fileName) override;
    // The machine keeps no cached copies of INI files.
    void FlushPrivateProfile(const char*) override {}

  private:
    std::string ProfilePath(const char* fileName) const;
    SimMachine& m_;
};

}  // namespace zor::sim
