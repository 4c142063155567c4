// The simulated machine's version functions: the version resource of a file
// on the machine, read as the system reads it.
#pragma once

#include <optional>
#include <string>

#include "platform/sim/sim_machine.h"
#include "platform/versions.h"

namespace zor::sim {

// Version information read from the resource section of PE files, as the
// system's version functions read it.
class SimVersions : public os::IVersions {
  public:
    explicit SimVersions(SimMachine& machine) : m_(machine) {}
    DWORD GetFileVersionInfoSizeA(const char* path, DWORD* error) override;
    DWORD GetFileVersionInfoA(const char* path, DWORD size, void* data) override;
    bool QueryFixedFileInfo(const void* block, os::VsFixedFileInfo* info) override;

  private:
    // The bytes of the file's version resource, or the error.
    DWORD ReadVersionResource(const char* path, std::string* resource);
    SimMachine& m_;
};

// The RT_VERSION resource of a PE image (first name, first language), if
// the image is well formed and has one.
std::optional<std::string> FindVersionResource(const std::string& image);

}  // namespace zor::sim
