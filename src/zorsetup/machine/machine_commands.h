// The commands that work on a simulated machine in a folder: the native
// build's alone.
#pragma once

#include <string>

#include "zorsetup/commands.h"

namespace zor::setup {

int RunPlan(const Options& options, const std::string& source, const std::string& dest,
            const std::string& script, bool upgrade);
int MachineNew(const std::string& folder, const std::string& osName);
struct ShowOptions {
    std::string files = "C:\\";
    std::string registry = "HKEY_LOCAL_MACHINE\\SOFTWARE";
    bool onlyFiles = false, onlyRegistry = false, onlyServices = false, onlyPending = false;
};
int MachineShow(const Options& options, const ShowOptions& show);
int MachineRestart(const Options& options);
int MachineHold(const Options& options, const std::string& path);
// The registry as regedit /E writes it (REGEDIT4, Windows-1252, CR LF), to
// a file or to standard output.
int MachineExport(const Options& options, const std::string& file);

}  // namespace zor::setup
