// The setup flags word by readable names: "copy,registry,services,..."
#pragma once

#include <cstdint>
#include <string>

namespace zor::setup {

struct FlagWord {
    uint32_t bit;
    const char* name;      // the readable name
    const char* constant;  // the header's constant
    const char* meaning;
};

// Every flag of zorset.h, in bit order.
extern const FlagWord kFlagWords[27];

// What a first install, an upgrade and an uninstall need: every record kind,
// version and time checking with a missing destination file replaced, an
// installed newer or equal file kept.
uint32_t DefaultFlags();
// What repair adds to the default so that a run over an installation
// converges: its services are reconfigured, its files copied again.
uint32_t RepairFlags();

// A comma-separated list of names (readable or the constants, letter case
// ignored) into *flags; false with *error naming the first unknown name.

// A comma-separated list of names (readable or the constants, letter case
// ignored) into *flags; false with *error naming the first unknown name.
bool ParseFlagNames(const std::string& list, uint32_t* flags, std::string* error);
// The --flags option: a plain list (the word itself), or a list whose every
// name carries a sign, "+name" set and "-name" cleared in base. False with
// *error a sentence saying what is wrong.
bool ParseFlagList(const std::string& list, uint32_t base, uint32_t* flags, std::string* error);
// A hexadecimal word ("0x..." or plain digits); false when it is none.
bool ParseFlagsHex(const std::string& text, uint32_t* flags);
// The readable names of the set bits, comma-separated.
std::string FlagNamesOf(uint32_t flags);
// One line per flag for --help.
std::string FlagHelp();

}  // namespace zor::setup
