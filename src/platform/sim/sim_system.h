#pragma once

#include "platform/sim/sim_machine.h"
#include "platform/system.h"

namespace zor::sim {

class SimSystem : public os::ISystem {
public:
    explicit SimSystem(SimMachine& machine) : m_(machine) {}
    bool GetVersionExA(os::OsVersionInfoEx& info, DWORD* error) override;
    bool GetNativeProcessorArchitecture(WORD* architecture) override;
    os::UINT GetWindowsDirectoryA(char* buffer, os::UINT size) override;
    os::UINT GetSystemDirectoryA(char* buffer, os::UINT size) override;
    std::string FormatSystemMessage(DWORD error) override;

private:
    SimMachine& m_;
};

}  // namespace zor::sim
