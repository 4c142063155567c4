// roundtrip: installs, upgrades when asked and uninstalls a product on a
// throw-away copy of the machine, then reports everything the round trip
// removed or left behind.
#pragma once

#include <string>
#include <vector>

#include "zorsetup/commands.h"

namespace zor::setup {

struct RoundtripOptions {
    std::string source, dest, script;
    std::string upgradeSource;       // empty: no upgrade step
    std::string upgradeScript;       // empty: the upgrade reads the install's script
    std::string osName;              // a new machine of this system instead of a copy
    std::vector<std::string> allow;  // paths and keys the author expects, '*' patterns
    std::vector<std::string> hold;   // files held open after the install, as a program does
    bool json = false;
};

int RunRoundtrip(const Options& options, const RoundtripOptions& trip);

// True when text matches a pattern whose '*' stands for any run of
// characters, letter case ignored.
bool MatchesPattern(const std::string& pattern, const std::string& text);

}  // namespace zor::setup
