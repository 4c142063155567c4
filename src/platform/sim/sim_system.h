// The simulated machine's system identity: its version, processor
// architecture, Windows and system folders, code page and system messages.
#pragma once

#include "platform/sim/sim_machine.h"
#include "platform/system.h"

namespace zor::sim {

class SimSystem : public os::ISystem {
  public:
    explicit SimSystem(SimMachine& machine) : m_(machine) {}
    bool GetVersionExA(os::OsVersionInfoEx& info, DWORD* error) override;
    bool GetNativeProcessorArchitecture(WORD* architecture) override;
    bool RtlGetVersion(os::OsVersionInfoEx& info) override;
    os::UINT GetWindowsDirectoryA(char* buffer, os::UINT size) override;
    os::UINT GetSystemDirectoryA(char* buffer, os::UINT size) override;
    std::string FormatSystemMessage(DWORD error) override;
    os::UINT GetACP() override;
    int MultiByteToWideChar(os::UINT codePage, DWORD flags, const char* text, int length,
                            char16_t* buffer, int size, DWORD* error) override;
    std::u16string FormatSystemMessageW(DWORD code, DWORD languageId) override;

  private:
    SimMachine& m_;
};

}  // namespace zor::sim
