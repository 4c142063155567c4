// The differential tester's interpreter: runs a sequence of platform seam
// operations, one a line, on a machine and answers one line per operation.
//
// A line is an operation and its arguments separated by "|" (no quoting:
// a path field is taken as it stands, blanks included). A path field that
// starts with "$" has the "$" replaced by the sequence's base folder; a
// registry subkey field that starts with "$" has it replaced by the
// sequence's base key. Data fields (file texts, profile lines, registry
// data) understand the escapes \n \r \t \0 \\ \p ("|") and \xHH. Empty
// lines and lines starting with "#" are skipped. tests/difftest/ops.md
// lists the operations.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zor::difftest {

struct Sequence {
    std::string name;                // the sequence's own name (a folder and key name)
    std::vector<std::string> lines;  // the operations
};

// Where a sequence runs: C:\zdt\<name> and Software\ZorDiff\<name> below
// HKCU and HKLM. Both are removed before and after the run, with the
// pending file operations and the bare profile files the universe names.
struct Places {
    std::string baseFolder;
    std::string baseKey;
};
Places PlacesFor(const std::string& name);

// Runs the sequence on the machine and answers one line per operation, each
// already normalised where the two systems legitimately differ
// (normalise.h).
// trace (when given) is told each operation before it runs.
std::vector<std::string> Run(test::Machine& machine, const Sequence& sequence,
                             const std::function<void(const std::string&)>& trace = {});

// Reads sequences from text: a line "=== name" starts a sequence; lines
// before the first such line form a sequence named "s".
std::vector<Sequence> ParseSequences(const std::string& text);

}  // namespace zor::difftest
