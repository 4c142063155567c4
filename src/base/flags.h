// The setup flags word: names of its bits and their listing in the log.
#pragma once

#include <cstdint>

namespace zor {

struct FlagName {
    uint32_t bit;
    const char* name;
};

// True when the run's flags word has bit (a ZORSETUP_ constant) set: the
// one place the steps read the caller's flags.
bool SetupFlag(uint32_t bit);

// The named bits in the order the log header lists them.
extern const FlagName kFlagListing[26];

// "Flags state:\n" and one "\t- NAME=0|1\n" line per named bit.
void WriteFlagsListing(uint32_t flags);

}  // namespace zor
