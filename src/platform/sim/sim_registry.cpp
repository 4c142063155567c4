#include "platform/sim/sim_registry.h"

#include <cstring>

namespace zor::sim {

using os::kErrorAccessDenied;
using os::kErrorFileNotFound;
using os::kErrorInvalidHandle;
using os::kErrorInvalidParameter;
using os::kErrorMoreData;
using os::kErrorSuccess;

namespace {

constexpr size_t kMaxSubKeyText = 260;   // longer subkey texts fail with 234
constexpr size_t kMaxKeyName = 256;      // longer key names fail with 87
constexpr size_t kMaxValueName = 16383;  // longer value names fail with 87
constexpr int kPerformanceDataRoot = 4;

// Generic and maximum rights mapped onto the key rights.
DWORD MapAccess(DWORD access) {
    DWORD mapped = access & 0x00FFFFFFu;
    if (access & (os::kMaximumAllowed | 0x10000000u)) {  // MAXIMUM_ALLOWED, GENERIC_ALL
        mapped |= os::kKeyAllAccess;
    }
    if (access & 0x80000000u) {  // GENERIC_READ
        mapped |= os::kKeyRead;
    }
    if (access & 0x40000000u) {  // GENERIC_WRITE
        mapped |= 0x20006u;
    }
    return mapped;
}

bool IsStringType(DWORD type) {
    return type == 1 || type == 2 || type == 7;
}

// Copies a value's data into a buffer known to be large enough. A string
// that does not end in a NUL gets one after it (not counted) when the buffer
// has room for it, as the system does.
void CopyData(const RegValue& v, BYTE* data, DWORD bufferSize) {
    std::memcpy(data, v.data.data(), v.data.size());
    if (IsStringType(v.type) && !v.data.empty() && v.data.back() != '\0' &&
        bufferSize > v.data.size()) {
        data[v.data.size()] = 0;
    }
}

// A value's data for a caller's buffer: 234 with the size it needs when the
// buffer is too small, else the data copied; the size in *size either way
// (none to copy when no buffer is given).
DWORD AnswerData(const RegValue& v, BYTE* data, DWORD* size) {
    const DWORD length = static_cast<DWORD>(v.data.size());
    if (data != nullptr) {
        if (*size < length) {
            *size = length;
            return kErrorMoreData;
        }
        CopyData(v, data, *size);
    }
    if (size) {
        *size = length;
    }
    return kErrorSuccess;
}

int PredefinedIndex(os::HKEY key) {
    for (int i = 0; i < RegistryTree::kRootCount; ++i) {
        if (key == os::PredefinedKey(0x80000000u + static_cast<uint32_t>(i))) {
            return i;
        }
    }
    return -1;
}

}  // namespace

DWORD SimRegistry::Lookup(os::HKEY key, Open* open) {
    const int root = PredefinedIndex(key);
    if (root >= 0) {
        if (root == kPerformanceDataRoot) {
            return kErrorInvalidHandle;
        }
        open->node = m_.registry().root(root);
        open->access = os::kKeyAllAccess;
        return kErrorSuccess;
    }
    auto it = handles_.find(reinterpret_cast<uintptr_t>(key));
    if (it == handles_.end()) {
        return kErrorInvalidHandle;
    }
    *open = it->second;
    return open->node->deleted ? os::kErrorKeyDeleted : kErrorSuccess;
}

DWORD SimRegistry::Lookup(os::HKEY key, DWORD right, Open* open) {
    const DWORD e = Lookup(key, open);
    // The handle's right is checked before the state of its key.
    if (e == os::kErrorKeyDeleted && !(open->access & right)) {
        return kErrorAccessDenied;
    }
    if (e != kErrorSuccess) {
        return e;
    }
    return (open->access & right) ? kErrorSuccess : kErrorAccessDenied;
}

DWORD SimRegistry::LookupPath(os::HKEY key, const char* subKey, Open* open,
                              std::vector<std::string>* parts) {
    const DWORD e = Lookup(key, open);
    return e != kErrorSuccess ? e : Split(subKey, parts);
}

DWORD SimRegistry::Split(const char* subKey, std::vector<std::string>* parts) {
    parts->clear();
    if (subKey == nullptr) {
        return kErrorSuccess;
    }
    const std::string_view text(subKey);
    if (!text.empty() && text[0] == '\\') {
        return os::kErrorBadPathname;
    }
    if (text.size() > kMaxSubKeyText) {
        return kErrorMoreData;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end - start > kMaxKeyName) {
            return kErrorInvalidParameter;
        }
        // A key name is a line of the machine's registry file: a line feed
        // in it could not be read back, so this machine refuses it.
        if (text.substr(start, end - start).find('\n') != std::string_view::npos) {
            return kErrorInvalidParameter;
        }
        if (end > start) {
            parts->emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return kErrorSuccess;
}

os::HKEY SimRegistry::NewHandle(std::shared_ptr<RegNode> node, DWORD access) {
    const uintptr_t h = next_;
    next_ += 4;
    handles_[h] = Open{std::move(node), MapAccess(access)};
    return reinterpret_cast<os::HKEY>(h);
}

DWORD SimRegistry::RegCreateKeyExA(os::HKEY key, const char* subKey, DWORD access, os::HKEY* result,
                                   DWORD* disposition) {
    if (result == nullptr) {
        return kErrorInvalidParameter;
    }
    Open open;
    std::vector<std::string> parts;
    DWORD e = LookupPath(key, subKey, &open, &parts);
    if (e != kErrorSuccess) {
        return e;
    }
    std::shared_ptr<RegNode> node = open.node;
    bool created = false;
    for (const std::string& name : parts) {
        // Like Wine, no right on the parent is asked for to create below it.
        auto& slot = node->subkeys[RegFold(name)];
        if (!slot) {
            slot = std::make_shared<RegNode>();
            slot->name = name;
            m_.registry().KeyMade(*node, *slot);
            created = true;
        }
        node = slot;
    }
    if (disposition) {
        *disposition = created ? os::kRegCreatedNewKey : os::kRegOpenedExistingKey;
    }
    *result = NewHandle(node, access);
    return kErrorSuccess;
}

DWORD SimRegistry::RegOpenKeyExA(os::HKEY key, const char* subKey, DWORD access, os::HKEY* result) {
    if (result == nullptr) {
        return kErrorInvalidParameter;
    }
    Open open;
    std::vector<std::string> parts;
    DWORD e = LookupPath(key, subKey, &open, &parts);
    if (e == kErrorInvalidParameter) {
        e = kErrorFileNotFound;  // a name too long for a key names no key
    }
    if (e != kErrorSuccess) {
        return e;
    }
    std::shared_ptr<RegNode> node = open.node;
    for (const std::string& name : parts) {
        auto it = node->subkeys.find(RegFold(name));
        if (it == node->subkeys.end()) {
            return kErrorFileNotFound;
        }
        node = it->second;
    }
    *result = NewHandle(node, access);
    return kErrorSuccess;
}

DWORD SimRegistry::RegOpenKeyA(os::HKEY key, const char* subKey, os::HKEY* result) {
    if (result == nullptr) {
        return kErrorInvalidParameter;
    }
    if (subKey == nullptr || *subKey == '\0') {
        // The same handle comes back, as the system gives it.
        Open open;
        const DWORD e = Lookup(key, &open);
        if (e == kErrorSuccess) {
            *result = key;
        }
        return e;
    }
    return RegOpenKeyExA(key, subKey, os::kMaximumAllowed, result);
}

DWORD SimRegistry::RegSetValueExA(os::HKEY key, const char* name, DWORD type, const BYTE* data,
                                  DWORD size) {
    Open open;
    const DWORD e = Lookup(key, os::kKeySetValue, &open);
    if (e != kErrorSuccess) {
        return e;
    }
    const std::string valueName = name ? name : "";
    if (valueName.size() > kMaxValueName || (data == nullptr && size > 0)) {
        return kErrorInvalidParameter;
    }
    // A string whose count leaves out the terminator that follows it gets
    // the terminator counted, as the system does for its ANSI callers.
    if (IsStringType(type) && size > 0 && data[size - 1] != 0 && data[size] == 0) {
        ++size;
    }
    RegValue& v = open.node->values[RegFold(valueName)];
    if (v.name.empty()) {
        v.name = valueName;
    }
    v.type = type;
    v.data.assign(reinterpret_cast<const char*>(data), size);
    m_.registry().ValueSet(*open.node, v);
    return kErrorSuccess;
}

DWORD SimRegistry::RegQueryValueExA(os::HKEY key, const char* name, DWORD* type, BYTE* data,
                                    DWORD* size) {
    Open open;
    const DWORD e = Lookup(key, os::kKeyQueryValue, &open);
    if (e != kErrorSuccess) {
        return e;
    }
    if (data != nullptr && size == nullptr) {
        return kErrorInvalidParameter;
    }
    auto it = open.node->values.find(RegFold(name ? name : ""));
    if (it == open.node->values.end()) {
        // As the system does: no type, and no size when no buffer was given.
        if (type) {
            *type = os::kRegNone;
        }
        if (data == nullptr && size != nullptr) {
            *size = 0;
        }
        return kErrorFileNotFound;
    }
    const RegValue& v = it->second;
    if (type) {
        *type = v.type;
    }
    return AnswerData(v, data, size);
}

DWORD SimRegistry::RegDeleteValueA(os::HKEY key, const char* name) {
    Open open;
    const DWORD e = Lookup(key, os::kKeySetValue, &open);
    if (e != kErrorSuccess) {
        return e;
    }
    if (open.node->values.erase(RegFold(name ? name : "")) == 0) {
        return kErrorFileNotFound;
    }
    m_.registry().ValueRemoved(*open.node, name ? name : "");
    return kErrorSuccess;
}

DWORD SimRegistry::RegEnumValueA(os::HKEY key, DWORD index, char* name, DWORD* nameLength,
                                 DWORD* type, BYTE* data, DWORD* size) {
    Open open;
    const DWORD e = Lookup(key, os::kKeyQueryValue, &open);
    if (e != kErrorSuccess) {
        return e;
    }
    if (index >= open.node->values.size()) {
        return os::kErrorNoMoreItems;
    }
    if (name == nullptr || nameLength == nullptr || (data != nullptr && size == nullptr)) {
        return kErrorInvalidParameter;
    }
    auto it = open.node->values.begin();
    std::advance(it, index);
    const RegValue& v = it->second;
    if (type) {
        *type = v.type;
    }
    if (v.name.size() >= *nameLength) {
        // What fits is written, cut and terminated; the length stays.
        if (*nameLength > 0) {
            std::memcpy(name, v.name.data(), *nameLength - 1);
            name[*nameLength - 1] = '\0';
        }
        return kErrorMoreData;
    }
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameLength = static_cast<DWORD>(v.name.size());
    return AnswerData(v, data, size);
}

DWORD SimRegistry::RegQueryInfoKeyA(os::HKEY key, DWORD* subKeys, DWORD* values) {
    Open open;
    const DWORD e = Lookup(key, &open);
    if (e != kErrorSuccess) {
        return e;
    }
    if (subKeys) {
        *subKeys = static_cast<DWORD>(open.node->subkeys.size());
    }
    if (values) {
        *values = static_cast<DWORD>(open.node->values.size());
    }
    return kErrorSuccess;
}

DWORD SimRegistry::RegDeleteKeyA(os::HKEY key, const char* subKey) {
    Open open;
    std::vector<std::string> parts;
    DWORD e = LookupPath(key, subKey, &open, &parts);
    if (e == kErrorInvalidParameter) {
        e = kErrorFileNotFound;
    }
    if (e != kErrorSuccess) {
        return e;
    }
    if (parts.empty()) {
        // No subkey: the key of the handle itself goes.
        return DeleteNode(open.node);
    }
    std::shared_ptr<RegNode> parent = open.node;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = parent->subkeys.find(RegFold(parts[i]));
        if (it == parent->subkeys.end()) {
            return kErrorFileNotFound;
        }
        parent = it->second;
    }
    auto it = parent->subkeys.find(RegFold(parts.back()));
    if (it == parent->subkeys.end()) {
        return kErrorFileNotFound;
    }
    return DeleteNode(it->second);
}

namespace {

// The key holding node among the subkeys of from and below, or null.
std::shared_ptr<RegNode> ParentOf(const std::shared_ptr<RegNode>& from, const RegNode* node) {
    for (const auto& [folded, sub] : from->subkeys) {
        if (sub.get() == node) {
            return from;
        }
        if (auto found = ParentOf(sub, node)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

DWORD SimRegistry::DeleteNode(std::shared_ptr<RegNode> node) {
    if (!node->subkeys.empty()) {
        return kErrorAccessDenied;
    }
    std::shared_ptr<RegNode> parent;
    for (int i = 0; i < RegistryTree::kRootCount && !parent; ++i) {
        parent = ParentOf(m_.registry().root(i), node.get());
    }
    if (!parent) {
        return kErrorAccessDenied;  // a predefined root
    }
    m_.registry().KeyRemoved(*node);
    parent->subkeys.erase(RegFold(node->name));
    node->deleted = true;
    return kErrorSuccess;
}

DWORD SimRegistry::RegCloseKey(os::HKEY key) {
    if (PredefinedIndex(key) >= 0) {
        return kErrorSuccess;
    }
    return handles_.erase(reinterpret_cast<uintptr_t>(key)) ? kErrorSuccess : kErrorInvalidHandle;
}

RegistryTree& SimMachine::registry() {
    if (!registry_) {
        registry_ = std::make_shared<RegistryTree>();
    }
    return *registry_;
}

}  // namespace zor::sim
