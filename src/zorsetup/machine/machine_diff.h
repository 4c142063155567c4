// A simulated machine taken whole, to compare two of its moments: its
// files, its registry, its services and its pending restart operations.
// plan and roundtrip both read machines through these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "zorsetup/machine/machine_session.h"

namespace zor::setup {

// Keys as the registry view folds them.
inline constexpr char kServicesKey[] = "hkey_local_machine\\system\\currentcontrolset\\services\\";
inline constexpr char kSessionManagerKey[] =
    "hkey_local_machine\\system\\currentcontrolset\\control\\session manager";

// A folder of its own in the temporary folder for one run, removed with
// everything in it when the object goes; empty path() when none could be
// made.
class ScratchFolder {
  public:
    explicit ScratchFolder(const char* prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct FileState {
    std::string bytes;
    uint64_t time = 0;
};

// Every file of the machine's drives, by its Windows path in lower case:
// the path as the machine shows it and the file's bytes and time.
using FileView = std::map<std::string, std::pair<std::string, FileState>>;
FileView Files(MachineSession& s);

// The registry as "key" (lower case) -> (the key as shown, "value name" ->
// REGEDIT4 text of the value), from the machine's REGEDIT4 export.
using RegistryView =
    std::map<std::string, std::pair<std::string, std::map<std::string, std::string>>>;
RegistryView Registry(MachineSession& s);

// The service a lower-case key belongs to ("" when none).
std::string ServiceOf(const std::string& lowerKey);

struct ServiceView {
    std::string name, start, state;
    bool marked = false;
};
// The services as the service control manager has them, by folded name.
std::map<std::string, ServiceView> Services(MachineSession& s);

// One thing of a machine as a difference compares it.
struct MachineItem {
    enum class Kind { kFile, kDirectory, kKey, kValue, kService, kPending };
    Kind kind = Kind::kFile;
    std::string shown;  // as the machine shows it (registry texts in Windows-1252)
    std::string state;  // what two moments compare
};
const char* KindName(MachineItem::Kind kind);

// Every item of a machine by a folded name unique to its kind. The
// restart list is its own kind, not a registry value.
using MachineView = std::map<std::string, MachineItem>;
MachineView ViewMachine(MachineSession& s);

}  // namespace zor::setup
