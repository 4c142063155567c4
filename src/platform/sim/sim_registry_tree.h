// The simulated machine's registry: the predefined roots, their keys and
// typed values, kept in the machine's database (a row per key and per
// value, so that a change writes its own rows only), with REGEDIT4 text as
// its export.
//
// Key and value names are matched without regard to case and keep the
// spelling they were created with; both are listed in the order of their
// lower-cased names (by the characters' Unicode values), as Wine lists them.
// Value data are raw bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace zor::sim {

class SimDatabase;

struct RegValue {
    std::string name;  // spelling of its creation; empty: the default value
    os::DWORD type = 0;
    std::string data;  // the bytes
};

struct RegNode {
    std::string name;
    int64_t id = 0;        // its row in the machine's database (the roots 1 to 7)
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

    // An empty tree: the predefined roots only.
    RegistryTree();

    std::shared_ptr<RegNode> root(int index) { return roots_[index]; }

    // The key at a path below a node ("A\B\C"; empty components are skipped),
    // or null.
    static std::shared_ptr<RegNode> Find(const std::shared_ptr<RegNode>& from,
                                         std::string_view path);

    // REGEDIT4 text of the whole tree, as regedit /E writes it, and a tree
    // read back from such text (false on a syntax error, the tree then
    // holding what came before it, and *error, when given, "line N: <the
    // line>").
    std::string ToRegedit4() const;
    bool FromRegedit4(std::string_view text, std::string* error = nullptr);

    // ---- Changes -----------------------------------------------------------
    // Whoever changes the tree says what it changed; the machine writes it to
    // its database when the call that made the change ends. A key made below
    // parent (the child takes its row number now):
    void KeyMade(const RegNode& parent, RegNode& child);
    // A value of key set (as it stands now) or removed.
    void ValueSet(const RegNode& key, const RegValue& value);
    void ValueRemoved(const RegNode& key, std::string_view name);
    // A key removed with every key below it.
    void KeyRemoved(const RegNode& key);
    bool HasChanges() const { return !changes_.empty(); }
    // Writes the changes not yet written, inside the caller's transaction:
    // false on a database error (they stay, to be written with the next).
    bool WriteChanges(SimDatabase& db);
    // The transaction holding them was committed.
    void ChangesWritten() { changes_.clear(); }
    // Every key and value (a machine whose registry was read from text).
    bool WriteAll(SimDatabase& db);
    // The tree of the database's rows: false with *error naming the table
    // and the row when a row cannot be taken as it is.
    bool LoadRows(SimDatabase& db, std::string* error);

    // A test's view: "[path]" lines and "name=type:hexbytes" lines of every
    // key, for comparing two trees.
    std::string Dump() const;

  private:
    struct Change {
        enum Kind { kKeyMade, kValueSet, kValueRemoved, kKeysRemoved } kind;
        explicit Change(Kind k) : kind(k) {}
        int64_t key = 0;     // the key's row; for kKeyMade the new key's
        int64_t parent = 0;  // kKeyMade: the parent's row
        std::string name;    // kKeyMade: its name; kValueSet: the value's
        std::string fold;    // the value's RegFold
        os::DWORD type = 0;
        std::string data;
        std::vector<int64_t> removed;  // kKeysRemoved: the rows of the keys
    };
    std::shared_ptr<RegNode> roots_[kRootCount];
    int64_t nextId_ = kRootCount + 1;
    std::vector<Change> changes_;
};

// The key under which a name is matched and listed: every letter of the
// machine's code page (Windows-1252) lower-cased, the characters in the order
// of their Unicode values.
std::string RegFold(std::string_view name);

}  // namespace zor::sim
