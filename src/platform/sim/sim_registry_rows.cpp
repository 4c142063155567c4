// The registry's rows in the machine's database: a row per key (its number,
// its parent's number, its name as created) in registry_keys and a row per
// value (its key's number, its folded name, its name, type and bytes) in
// registry_values. A change writes the rows it touched and no other, so its
// cost does not grow with the registry.
#include <algorithm>
#include <unordered_map>

#include "platform/sim/sim_database.h"
#include "platform/sim/sim_registry_tree.h"

namespace zor::sim {

namespace {

// The key's own row comes first, then those of the keys below it, depth first. Only the numbers
// are kept, so a recorded removal no longer needs the nodes.
void CollectRows(const RegNode& node, std::vector<int64_t>* rows) {
    rows->push_back(node.id);
    for (const auto& [fold, child] : node.subkeys) {
        CollectRows(*child, rows);
    }
}

// Names and data are read with Bytes from either kind; LoadRows refuses a row that has another
// kind in such a column.
bool IsBytes(SimDatabase::Kind kind) {
    return kind == SimDatabase::Kind::kBlob || kind == SimDatabase::Kind::kText;
}

std::string RowText(const char* table, int64_t row, const std::string& problem) {
    return std::string(table) + " row " + std::to_string(row) + ": " + problem;
}

}  // namespace

void RegistryTree::KeyMade(const RegNode& parent, RegNode& child) {
    // The number is taken now and not when the rows are written, so that a key made below this one
    // before the next write can already name it as its parent. A parent is thus numbered before
    // its children, which LoadRows relies on.
    child.id = nextId_++;
    Change c(Change::kKeyMade);
    c.key = child.id;
    c.parent = parent.id;
    c.name = child.name;
    changes_.push_back(std::move(c));
}

// Copies the value as it stands, so a later change in the tree does not alter what is recorded
// here. A value set twice gives two changes, replayed in that order.
void RegistryTree::ValueSet(const RegNode& key, const RegValue& value) {
    Change c(Change::kValueSet);
    c.key = key.id;
    c.name = value.name;
    c.fold = RegFold(value.name);
    c.type = value.type;
    c.data = value.data;
    changes_.push_back(std::move(c));
}

void RegistryTree::ValueRemoved(const RegNode& key, std::string_view name) {
    Change c(Change::kValueRemoved);
    c.key = key.id;
    // The folded name and the key's row are all the DELETE needs, so the caller may pass any
    // spelling that folds the same.
    c.fold = RegFold(name);
    changes_.push_back(std::move(c));
}

void RegistryTree::KeyRemoved(const RegNode& key) {
    Change c(Change::kKeysRemoved);
    // Walks the subkeys still attached to the node, so it must run before they are detached;
    // otherwise their rows would be missing from the change.
    CollectRows(key, &c.removed);
    changes_.push_back(std::move(c));
}

bool RegistryTree::WriteChanges(SimDatabase& db) {
    SimDatabase::Statement* key =
        db.Prepare("INSERT OR REPLACE INTO registry_keys(id, parent, name) VALUES(?1, ?2, ?3)");
    SimDatabase::Statement* value = db.Prepare(
        "INSERT OR REPLACE INTO registry_values(key, fold, name, type, data) "
        "VALUES(?1, ?2, ?3, ?4, ?5)");
    SimDatabase::Statement* gone =
        db.Prepare("DELETE FROM registry_values WHERE key = ?1 AND fold = ?2");
    SimDatabase::Statement* keyGone = db.Prepare("DELETE FROM registry_keys WHERE id = ?1");
    SimDatabase::Statement* valuesGone = db.Prepare("DELETE FROM registry_values WHERE key = ?1");
    // All five statements must be ready before the first change runs, so a failed Prepare leaves
    // the tables as they were.
    if (!key || !value || !gone || !keyGone || !valuesGone) {
        return false;
    }
    // The order matters: a value set and then removed must end up removed. The list is not cleared
    // here; that is left to ChangesWritten after the commit, so that a transaction rolled back can
    // be written again.
    for (const Change& c : changes_) {
        bool ok = true;
        switch (c.kind) {
            case Change::kKeyMade:
                ok = key->Bind(1, c.key).Bind(2, c.parent).Bind(3, c.name).Run();
                break;
            case Change::kValueSet:
                ok = value->Bind(1, c.key)
                         .Bind(2, c.fold)
                         .Bind(3, c.name)
                         .Bind(4, static_cast<int64_t>(c.type))
                         .Bind(5, c.data)
                         .Run();
                break;
            case Change::kValueRemoved:
                ok = gone->Bind(1, c.key).Bind(2, c.fold).Run();
                break;
            case Change::kKeysRemoved:
                for (const int64_t row : c.removed) {
                    // The values go by their key's row, so they need not be listed one by one.
                    // After the first failure the remaining rows are skipped.
                    ok = ok && valuesGone->Bind(1, row).Run() && keyGone->Bind(1, row).Run();
                }
                break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool RegistryTree::WriteAll(SimDatabase& db) {
    // The walk below records every key and value afresh, so keeping the pending changes would
    // write them twice. It records insertions only and no removals.
    changes_.clear();
    struct Walk {
        RegistryTree& tree;
        void Key(const RegNode& node) {
            for (const auto& [fold, value] : node.values) {
                tree.ValueSet(node, value);
            }
            for (const auto& [fold, child] : node.subkeys) {
                // Filled in by hand because KeyMade would give the child a new number; here it
                // keeps the one it has. The change is added before the child's own subtree, so
                // parents still precede children.
                Change c(Change::kKeyMade);
                c.key = child->id;
                c.parent = node.id;
                c.name = child->name;
                tree.changes_.push_back(std::move(c));
                Key(*child);
            }
        }
    } walk{*this};
    for (const auto& root : roots_) {
        // The roots get no row in registry_keys, since the constructor makes them, but their
        // values are recorded under their numbers 1 to 7.
        walk.Key(*root);
    }
    return WriteChanges(db);
}

bool RegistryTree::LoadRows(SimDatabase& db, std::string* error) {
    // The order by id brings a parent before its children, so one pass can attach each key to a
    // node already made.
    SimDatabase::Statement* keys =
        db.Prepare("SELECT id, parent, name FROM registry_keys ORDER BY id");
    SimDatabase::Statement* values =
        db.Prepare("SELECT rowid, key, fold, name, type, data FROM registry_values");
    if (keys == nullptr) {
        // WITHOUT ROWID tables have no rowid: the row is then told by its key.
        *error = "registry_keys: " + db.LastError();
        return false;
    }
    if (values == nullptr) {
        // The constant 0 keeps the other columns at the same positions, and makes the row number
        // in messages fall back to a count.
        values = db.Prepare("SELECT 0, key, fold, name, type, data FROM registry_values");
    }
    if (values == nullptr) {
        *error = "registry_values: " + db.LastError();
        return false;
    }
    std::unordered_map<int64_t, RegNode*> byId;
    for (auto& root : roots_) {
        // The roots have no rows of their own, so they are entered first: a key with parent 3 is
        // attached to HKEY_LOCAL_MACHINE, index 2.
        byId[root->id] = root.get();
    }
    bool ok = true;
    while (ok && keys->Step()) {
        const int64_t id = keys->Integer(0);
        if (keys->KindOf(0) != SimDatabase::Kind::kInteger ||
            keys->KindOf(1) != SimDatabase::Kind::kInteger || !IsBytes(keys->KindOf(2))) {
            *error = RowText("registry_keys", id, "a column of the wrong type");
            ok = false;
            break;
        }
        const std::string name = keys->Bytes(2);
        const auto parent = byId.find(keys->Integer(1));
        // Numbers up to 7 belong to the roots. The parent must already be in byId, so a row naming
        // itself or a later key is refused and the keys cannot form a cycle.
        if (id <= kRootCount || parent == byId.end() || name.empty()) {
            *error = RowText("registry_keys", id,
                             name.empty() ? "a key without a name" : "no parent key before it");
            ok = false;
            break;
        }
        // Looking up the folded name makes an empty slot when there is none; a filled slot means
        // that two rows differ at most in case.
        auto& slot = parent->second->subkeys[RegFold(name)];
        if (slot) {
            *error = RowText("registry_keys", id, "a second key \"" + name + "\" in its parent");
            ok = false;
            break;
        }
        slot = std::make_shared<RegNode>();
        slot->name = name;
        slot->id = id;
        byId[id] = slot.get();
        // Stays above every number loaded, so a new key cannot take a used row: after rows 8 and
        // 12 the next is 13.
        nextId_ = std::max(nextId_, id + 1);
    }
    // Step returning false ends the loop both at the last row and on an error; Done tells the two
    // apart.
    if (ok && !keys->Done()) {
        *error = "registry_keys: " + db.LastError();
        ok = false;
    }
    keys->Reset();
    int64_t count = 0;
    while (ok && values->Step()) {
        ++count;
        const int64_t keyId = values->Integer(1);
        // Without a usable rowid the row is told by its place in the result, so the third row read
        // is reported as row 3.
        const int64_t row = values->KindOf(0) == SimDatabase::Kind::kInteger && values->Integer(0)
                                ? values->Integer(0)
                                : count;
        // The type is checked against the range of a DWORD before the cast below, which would
        // otherwise cut off the high bits silently.
        if (values->KindOf(1) != SimDatabase::Kind::kInteger || !IsBytes(values->KindOf(2)) ||
            !IsBytes(values->KindOf(3)) || values->KindOf(4) != SimDatabase::Kind::kInteger ||
            !IsBytes(values->KindOf(5)) || values->Integer(4) < 0 ||
            values->Integer(4) > 0xFFFFFFFFll) {
            *error = RowText("registry_values", row, "a column of the wrong type");
            ok = false;
            break;
        }
        const auto key = byId.find(keyId);
        RegValue v;
        v.name = values->Bytes(3);
        v.type = static_cast<os::DWORD>(values->Integer(4));
        v.data = values->Bytes(5);
        const std::string fold = RegFold(v.name);
        // The stored fold must equal the one computed now, because ValueRemoved deletes by the
        // computed fold and would miss a row stored under another.
        if (key == byId.end() || fold != values->Bytes(2)) {
            *error = RowText("registry_values", row,
                             key == byId.end() ? "a value of no key" : "a name and its key differ");
            ok = false;
            break;
        }
        // emplace leaves an existing entry alone and reports it, so a duplicate is refused and
        // does not replace the first.
        if (!key->second->values.emplace(fold, std::move(v)).second) {
            *error = RowText("registry_values", row, "a second value of the same name");
            ok = false;
            break;
        }
    }
    if (ok && !values->Done()) {
        *error = "registry_values: " + db.LastError();
        ok = false;
    }
    values->Reset();
    // On false the tree keeps the keys and values taken before the refused row.
    return ok;
}

}  // namespace zor::sim
