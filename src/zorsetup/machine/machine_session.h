// A simulated machine kept in a folder, opened for one run of the program.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/sim/sim_backend.h"
#include "zorsetup/machine/machine_lock.h"
#include "zorsetup/os_names.h"

namespace zor::setup {

class MachineSession {
  public:
    // Makes a new machine of a system in an empty or missing folder (held
    // exclusively while the session lives).
    static std::unique_ptr<MachineSession> Create(const std::filesystem::path& folder,
                                                  const OsPreset& preset, std::string* error);
    // Opens the machine of a folder this run owns alone (a copy); null with
    // *error when the folder is no machine or cannot be read whole.
    static std::unique_ptr<MachineSession> Open(const std::filesystem::path& folder,
                                                std::string* error);
    // Opens the user's machine for a run that changes it (held exclusively)
    // or only reads it (held shared, opened read-only: nothing in the folder
    // is written). Null with *error and *code: kExitBusy when another run
    // holds it beyond waitSeconds, kExitRefused when it is no machine or
    // cannot be read whole.
    static std::unique_ptr<MachineSession> OpenUser(const std::filesystem::path& folder,
                                                    bool change, int waitSeconds,
                                                    std::string* error, int* code);
    // Copies the user's machine (held shared while it is copied, and read
    // whole first) to a folder of this run: false with *error and *code.
    static bool Copy(const std::filesystem::path& folder, const std::filesystem::path& copy,
                     int waitSeconds, std::string* error, int* code);
    // True when the folder holds a machine (its database, or the text files
    // of the older format).
    static bool Exists(const std::filesystem::path& folder);

    sim::SimMachine& machine() { return *machine_; }
    os::Platform platform() { return backend_->platform(); }
    const std::filesystem::path& folder() const { return folder_; }
    // The name of the machine's system (a preset name), as made.
    std::string SystemName() const;

    // Lends a host folder as the next free drive, read-only, for this run:
    // its root ("D:\"), or empty with *error.
    std::string LendFolder(const std::filesystem::path& host, std::string* error);
    // The Windows path of a host path inside a lent folder, or empty.
    std::string WindowsPathOf(const std::filesystem::path& host) const;
    // The host path of a Windows path of the machine, or empty.
    std::filesystem::path HostPathOf(const std::string& winPath) const;

    // Writes the machine's state; false with *error.
    bool Save(std::string* error);

  private:
    MachineSession(std::filesystem::path folder);
    // The machine object of the folder: false with *error when it cannot be
    // read whole.
    bool Load(sim::SimStorage storage, std::string* error);
    std::filesystem::path folder_;
    std::unique_ptr<MachineLock> lock_;
    std::unique_ptr<sim::SimMachine> machine_;
    std::unique_ptr<sim::SimBackend> backend_;
    std::vector<std::pair<std::filesystem::path, char>> lent_;
};

// The preset a machine shows, from its saved name or its version.
const OsPreset* PresetOf(const MachineSession& session);

}  // namespace zor::setup
