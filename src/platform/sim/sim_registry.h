// The simulated machine's registry calls.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_registry_tree.h"

namespace zor::sim {

// The registry calls over the machine's registry tree, with Windows' error
// numbers as Wine gives them.
class SimRegistry : public os::IRegistry {
  public:
    explicit SimRegistry(SimMachine& machine) : m_(machine) {}

    DWORD RegCreateKeyExA(os::HKEY key, const char* subKey, DWORD access, os::HKEY* result,
                          DWORD* disposition) override;
    DWORD RegOpenKeyExA(os::HKEY key, const char* subKey, DWORD access, os::HKEY* result) override;
    DWORD RegOpenKeyA(os::HKEY key, const char* subKey, os::HKEY* result) override;
    DWORD RegSetValueExA(os::HKEY key, const char* name, DWORD type, const BYTE* data,
                         DWORD size) override;
    DWORD RegQueryValueExA(os::HKEY key, const char* name, DWORD* type, BYTE* data,
                           DWORD* size) override;
    DWORD RegDeleteValueA(os::HKEY key, const char* name) override;
    DWORD RegEnumValueA(os::HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type,
                        BYTE* data, DWORD* size) override;
    DWORD RegQueryInfoKeyA(os::HKEY key, DWORD* subKeys, DWORD* values) override;
    DWORD RegDeleteKeyA(os::HKEY key, const char* subKey) override;
    DWORD RegCloseKey(os::HKEY key) override;

    // Keys opened or created and not closed yet.
    size_t OpenKeyCount() const { return handles_.size(); }

  private:
    struct Open {
        std::shared_ptr<RegNode> node;
        DWORD access = 0;
    };
    // The open key behind a handle: 6 for an unknown handle (and for the
    // performance data root, which holds no keys), 1018 for a deleted key.
    DWORD Lookup(os::HKEY key, Open* open);
    // The same for a call that needs a right of the handle: 5 without it.
    DWORD Lookup(os::HKEY key, DWORD right, Open* open);
    // The open key behind a handle and the components of a subkey path
    // below it: Lookup's errors, then Split's.
    DWORD LookupPath(os::HKEY key, const char* subKey, Open* open, std::vector<std::string>* parts);
    // The components of a subkey path: 161 for a leading backslash, 234 for
    // a path longer than the ANSI calls take, 87 for a name too long.
    static DWORD Split(const char* subKey, std::vector<std::string>* parts);
    // Takes a key without subkeys out of the tree (5 when it has some). By
    // value: the tree's own reference goes while the key is taken out.
    DWORD DeleteNode(std::shared_ptr<RegNode> node);
    os::HKEY NewHandle(std::shared_ptr<RegNode> node, DWORD access);
    void Changed();

    SimMachine& m_;
    std::map<uintptr_t, Open> handles_;
    uintptr_t next_ = 0x1000;
};

}  // namespace zor::sim
