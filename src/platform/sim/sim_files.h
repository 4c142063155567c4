#pragma once

#include "platform/files.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

class SimFiles : public os::IFileSystem {
public:
    explicit SimFiles(SimMachine& machine) : m_(machine) {}
    DWORD GetFileAttributesA(const char* path, DWORD* attributes) override;
    DWORD CreateDirectoryA(const char* path) override;
    std::unique_ptr<os::ITextFile> OpenTextForAppend(const char* path, DWORD* error) override;

private:
    SimMachine& m_;
};

}  // namespace zor::sim
