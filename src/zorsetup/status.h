// status: whether the product a script describes is installed on the
// machine, where, and each of its files, services and registry keys; the
// detection rule for deployment tools.
#pragma once

#include <string>

#include "zorsetup/commands.h"

namespace zor::setup {

struct StatusOptions {
    std::string script;
    std::string dest;    // empty: MainPath
    std::string source;  // empty: no version comparison
    bool json = false;
};

// 0 installed, kExitNotInstalled otherwise, kExitRefused for bad input.
int RunStatus(const Options& options, const StatusOptions& status);

}  // namespace zor::setup
