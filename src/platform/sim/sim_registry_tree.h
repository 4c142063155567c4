// The simulated machine's registry: the predefined roots, their keys and
// typed values, kept in the machine's folder as REGEDIT4 text.
//
// Key and value names are matched without regard to case and keep the
// spelling they were created with; both are listed in the order of their
// lower-cased names (by the characters' Unicode values), as Wine lists them.
// Value data are raw bytes.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace zor::sim {

struct RegValue {
    std::string name;  // spelling of its creation; empty: the default value
    os::DWORD type = 0;
    std::string data;  // the bytes
};

struct RegNode {
    std::string name;
    bool deleted = false;  // removed from the tree; open handles see 1018
    std::map<std::string, std::shared_ptr<RegNode>> subkeys;  // by RegFold of the name
    std::map<std::string, RegValue> values;                   // by RegFold of the name
};

class RegistryTree {
  public:
    // Number of predefined roots, in the order of their predefined values
    // (0x80000000 + index).
    static constexpr int kRootCount = 7;
    static const char* RootName(int index);
    // Index of a root by its full name (exact), or -1.
    static int RootIndex(std::string_view name);

    // A tree kept in file (loaded now when the file exists); an empty path
    // keeps it in memory only. A file that cannot be read whole is refused
    // with std::runtime_error naming the file and the line.
    explicit RegistryTree(std::filesystem::path file = {});

    std::shared_ptr<RegNode> root(int index) { return roots_[index]; }

    // The key at a path below a node ("A\B\C"; empty components are skipped),
    // or null.
    static std::shared_ptr<RegNode> Find(const std::shared_ptr<RegNode>& from,
                                         std::string_view path);

    // Writes the whole tree to its file (when it has one).
    void Save() const;

    // REGEDIT4 text of the whole tree, and a tree read back from such text
    // (false on a syntax error, the tree then holding what came before it,
    // and *error, when given, "line N: <the line>").
    std::string ToRegedit4() const;
    bool FromRegedit4(std::string_view text, std::string* error = nullptr);

    // A test's view: "[path]" lines and "name=type:hexbytes" lines of every
    // key, for comparing two trees.
    std::string Dump() const;

  private:
    std::filesystem::path file_;
    std::shared_ptr<RegNode> roots_[kRootCount];
};

// The key under which a name is matched and listed: every letter of the
// machine's code page (Windows-1252) lower-cased, the characters in the order
// of their Unicode values.
std::string RegFold(std::string_view name);

}  // namespace zor::sim
