// The simulated machine's module loader. A module is a host shared object
// kept in the machine's folder at the module's Windows path; it is opened
// with the host's dynamic loader, so its code really runs.
#pragma once

#include <map>
#include <string>

#include "platform/loader.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimLoader : public os::ILoader {
  public:
    explicit SimLoader(SimMachine& machine) : m_(machine) {}
    // The modules' files are let go with the process that loaded them.
    ~SimLoader() override;
    SimLoader(const SimLoader&) = delete;
    SimLoader& operator=(const SimLoader&) = delete;

    os::HMODULE LoadLibraryExA(const char* path, DWORD flags, DWORD* error) override;
    os::FarProc GetProcAddress(os::HMODULE module, const char* name, DWORD* error) override;
    DWORD FreeLibrary(os::HMODULE module) override;

  private:
    SimMachine& m_;
    // The host's handles this loader gave out, with their load counts.
    std::map<os::HMODULE, int> loaded_;
    // Who holds a module's file while it is loaded (SimMachine::HoldImage).
    static std::string Holder(os::HMODULE module);
};

}  // namespace zor::sim
