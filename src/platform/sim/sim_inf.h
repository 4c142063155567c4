// INF files as SetupAPI reads them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace zor::sim {

struct SimInfLine {
    bool hasKey = false;
    std::u16string key;                  // %strings% substituted
    std::vector<std::u16string> values;  // fields 1 and up, substituted
};

struct SimInfSection {
    std::u16string name;
    std::vector<SimInfLine> lines;
};

struct SimInf {
    std::vector<SimInfSection> sections;
    // The value of the first Signature line of [Version], as written (no
    // %strings% substituted); empty when there is none.
    std::u16string signature;
    // The syntax error that stopped the parse, as SetupAPI answers it; 0
    // when there is none.
    os::DWORD error = 0;
    // The section of that name (letter case ignored), or null.
    const SimInfSection* Find(std::u16string_view name) const;
};

// Parses INF text (ANSI in Windows-1252, or UTF-16LE after its byte order
// mark): section names keep their blanks, sections of the same name (letter
// case ignored) are joined; ";" starts a comment outside
// quotes; "\" at a line's end continues it; a line is key = value, value,
// ... (the key before any comma) or a list of values without a key, a lone
// value being its own key as well; blanks around fields go, blanks
// inside stay; quotes group and "" inside them is one quote; %name% takes
// the value of name in [Strings] (else the directory of a numeric name),
// %% is "%", an unknown name stays as is.
// Text before the first section, a header without "]" and a section name
// longer than 255 characters stop the parse with their error.
// dirids: the directories that numeric names (%10%, ...) stand for.
using InfDirIds = std::map<long, std::u16string>;
SimInf ParseInf(std::string_view bytes, const InfDirIds& dirids = {});

// Reads and parses an INF of the machine. With win4 set the [Version]
// section's first Signature line must carry a Windows NT, Chicago or
// Windows 95 signature, as written
// (kErrorWrongInfStyle otherwise). Null with *error when it cannot be read.
// Numeric names stand for directories: 1 the INF's own (with its
// backslash), 10 Windows, 11 system, 12 drivers, 17 inf, 18 help, 20 fonts,
// 24 and 30 the drive's root, 50 Windows\system; other numbers stay as
// written.
std::optional<SimInf> ReadInf(const SimMachine& machine, std::string_view winPath, bool win4,
                              os::DWORD* error);

// The INF store: the folder inf of the Windows directory ("C:\Windows\inf\"),
// and the names of the .inf files it holds, sorted.
std::string InfStoreDirectory(const SimMachine& machine);
std::vector<std::string> ListInfStore(const SimMachine& machine);

}  // namespace zor::sim
