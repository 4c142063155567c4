// Splitting key paths, emptying keys and reading single values.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/platform.h"
#include "registry/registry_keys.h"
#include "registry/scoped_key.h"

namespace zor {

namespace {

using os::DWORD;

struct RootName {
    const char* name;
    uint32_t key;  // the predefined key's value
};

// Full names only, compared exactly.
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", 0x80000000u},  {"HKEY_CURRENT_CONFIG", 0x80000005u},
    {"HKEY_CURRENT_USER", 0x80000001u},  {"HKEY_DYN_DATA", 0x80000006u},
    {"HKEY_LOCAL_MACHINE", 0x80000002u}, {"HKEY_PERFORMANCE_DATA", 0x80000004u},
    {"HKEY_USERS", 0x80000003u},
};

// Longest value name the system allows, with its terminator.
constexpr DWORD kValueNameBuffer = 16384;

// Size of the buffer IsRegValueEmpty reads into.
constexpr DWORD kValueProbeSize = 255;

bool IsStringType(uint32_t type) {
    return type == os::kRegSz || type == os::kRegExpandSz || type == os::kRegMultiSz;
}

// The first steps that IsRegValueEmpty and ReadRegValue share: check the
// arguments, split the path and open the key for reading. Null when that
// fails (logged as it must be).
os::HKEY OpenForReading(const char* keyPath, const char* valueName) {
    if (keyPath == nullptr || valueName == nullptr || *keyPath == '\0' || *valueName == '\0') {
        LogF(1, 4, "[%s]", "Incorrect parameters");
        return nullptr;
    }
    os::HKEY root = nullptr;
    char subkey[kSubkeyBufferSize];
    if (!GetRootAndSubkeyFromKeyPath(keyPath, &root, subkey)) {
        LogF(1, 4, "[%s. %s: %s]", "ERROR", "Couldn\xB4t get root and subkey from key path",
             keyPath);
        return nullptr;
    }
    os::HKEY key = nullptr;
    const DWORD e = os::Registry().RegOpenKeyExA(root, subkey, os::kKeyRead, &key);
    if (e == os::kErrorFileNotFound) {
        return nullptr;
    }
    if (e != os::kErrorSuccess) {
        LogF(1, 4, "[%s = %d. %s. %s]", "ERROR", static_cast<int>(e), "Key couldn\xB4t be opened",
             keyPath);
        return nullptr;
    }
    return key;
}

void LogReadError(DWORD e, const char* keyPath, const char* valueName) {
    LogF(1, 4, "[%s=%d. %s. %s//%s]", "ERROR", static_cast<int>(e),
         "Couldn\xB4t get the value of the field", keyPath, valueName);
}

}  // namespace

int32_t GetRootAndSubkeyFromKeyPath(const char* keyPath, os::HKEY* root, char* subkey) {
    if (keyPath == nullptr || root == nullptr || subkey == nullptr || *keyPath == '\0') {
        return 0;
    }
    const char* slash = std::strchr(keyPath, '\\');
    if (slash == nullptr || slash == keyPath || slash[1] == '\0') {
        return 0;
    }
    const std::string name(keyPath, static_cast<size_t>(slash - keyPath));
    for (const RootName& r : kRoots) {
        if (name == r.name) {
            *root = os::PredefinedKey(r.key);
            std::snprintf(subkey, kSubkeyBufferSize, "%s", slash + 1);
            return 1;
        }
    }
    return 0;
}

int32_t DeleteAllFieldsFromKey(os::HKEY key) {
    try {
        LogF(1, 5, "[%s]", "<DeleteAllFieldsFromKey> Inicio funci\xF3n. ");
        LogF(1, 6, "[%s]", "Getting the names of the fields");
        int32_t result = 1;
        // Every name is collected before anything is deleted, each in full:
        // no table of fixed size limits how many or how long they are.
        std::vector<std::string> names;
        std::vector<char> buffer(kValueNameBuffer);
        DWORD e = os::kErrorSuccess;
        DWORD index = 0;
        for (;; ++index) {
            DWORD length = kValueNameBuffer;
            e = os::Registry().RegEnumValueA(key, index, buffer.data(), &length, nullptr, nullptr,
                                             nullptr);
            if (e == os::kErrorSuccess) {
                names.emplace_back(buffer.data(), length < kValueNameBuffer ? length : 0);
            } else if (e != os::kErrorMoreData) {
                break;
            }
        }
        if (e == os::kErrorNoMoreItems && index == 0) {
            LogF(0, 0, "[%s]%s", "There were not fields in key. ", "[OK]");
        } else if (e == os::kErrorNoMoreItems) {
            LogF(0, 0, "[%s]%s", "All fields names from key have been got. ", "[OK]");
        } else {
            result = 0;
            LogF(0, 0, "[%s. %s=%d]", "Couldn\xB4t get field name", "Error Code",
                 static_cast<int>(e));
        }
        if (!names.empty()) {
            LogF(1, 6, "[%s]", "Deleting fields");
            for (auto it = names.rbegin(); it != names.rend(); ++it) {
                LogF(1, 7, "[%s: %s]", "Deleting field", it->c_str());
                const DWORD d = os::Registry().RegDeleteValueA(key, it->c_str());
                if (d != os::kErrorSuccess) {
                    result = 0;
                    LogF(0, 0, "[%s. %s=%d]", "Field couldn\xB4t be deleted", "Error Code",
                         static_cast<int>(d));
                } else {
                    WriteLog("[OK]", 0, 0);
                }
            }
            LogF(1, 6, "[%s]", "Deleting fields finished");
        }
        LogF(1, 5, "[%s]", "<DeleteAllFieldsFromKey> Fin funci\xF3n. ");
        return result;
    } catch (...) {
        LogF(1, 6, "[<DeleteAllFieldsFromKey> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

int32_t IsRegKeyEmpty(os::HKEY key) {
    try {
        LogF(1, 4, "<IsRegKeyEmpty> %s. ", "Getting number of fields and subkeys from key");
        DWORD subKeys = 0;
        DWORD values = 0;
        const DWORD e = os::Registry().RegQueryInfoKeyA(key, &subKeys, &values);
        if (e == os::kErrorSuccess) {
            if (subKeys == 0 && values == 0) {
                WriteLog("Key is empty. ", 0, 0);
                WriteLog("[OK]", 0, 0);
                return 1;
            }
            LogF(0, 0, "Key is not empty. Number of Subkeys=%d ; Number of Values=%d. ",
                 static_cast<int>(subKeys), static_cast<int>(values));
            WriteLog("[OK]", 0, 0);
            return 0;
        }
        if (e == os::kErrorFileNotFound) {
            WriteLog("Key doesn\xB4t exists", 0, 0);
            WriteLog("[OK]", 0, 0);
            return 1;
        }
        char text[260];
        std::snprintf(text, sizeof text, "%s", os::System().FormatSystemMessage(e).c_str());
        if (text[0] != '\0') {
            LogF(0, 0, "[%s. %s=%d. %s.]", "Couldn\xB4t get number of fields and subkeys from key",
                 "Error Code", static_cast<int>(e), text);
        } else {
            LogF(0, 0, "[%s. %s=%d.]", "Couldn\xB4t get number of fields and subkeys from key",
                 "Error Code", static_cast<int>(e));
        }
        WriteLog("[OK]", 0, 0);
        return 0;
    } catch (...) {
        LogF(1, 5, "[<IsRegKeyEmpty> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

int32_t IsRegValueEmpty(const char* keyPath, const char* valueName) {
    try {
        const os::HKEY opened = OpenForReading(keyPath, valueName);
        if (opened == nullptr) {
            return 0;
        }
        ScopedKey key(opened);
        uint8_t data[kValueProbeSize];
        DWORD type = 0;
        DWORD size = sizeof data;
        const DWORD e = os::Registry().RegQueryValueExA(key.get(), valueName, &type, data, &size);
        if (e == os::kErrorFileNotFound) {
            return 0;
        }
        if (e != os::kErrorSuccess && e != os::kErrorMoreData) {
            LogReadError(e, keyPath, valueName);
            return 0;
        }
        // A string stored without any byte is empty too: the terminator is
        // only taken off when there is one to take.
        if (IsStringType(type) && size > 0) {
            --size;
        }
        return size == 0 ? 1 : 0;
    } catch (...) {
        LogF(1, 4, "[<IsRegValueEmpty> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

int32_t ReadRegValue(const char* keyPath, const char* valueName, uint8_t* data, uint32_t* dataSize,
                     uint32_t* type) {
    try {
        if (data == nullptr || dataSize == nullptr || type == nullptr) {
            LogF(1, 4, "[%s]", "Incorrect parameters");
            return 0;
        }
        const os::HKEY opened = OpenForReading(keyPath, valueName);
        if (opened == nullptr) {
            return 0;
        }
        ScopedKey key(opened);
        const uint32_t bufferSize = *dataSize;
        const DWORD e = os::Registry().RegQueryValueExA(key.get(), valueName, type, data, dataSize);
        if (e != os::kErrorSuccess && e != os::kErrorFileNotFound && e != os::kErrorMoreData) {
            LogReadError(e, keyPath, valueName);
        }
        bool whole = e == os::kErrorSuccess;
        if (whole && IsStringType(*type)) {
            // A string may be stored without its terminator (this engine
            // writes its own that way): it was read whole only when its data
            // end in a NUL, or when there is room to add one.
            const uint32_t n = *dataSize;
            if (n > 0 && n <= bufferSize && data[n - 1] == 0) {
                *dataSize = n - 1;
            } else if (n < bufferSize) {
                data[n] = 0;
            } else {
                whole = false;
            }
        }
        if (!whole) {
            // Nothing was read (a value larger than the buffer comes with the
            // size it needs but no data): size 0, so no caller takes the
            // buffer for the value.
            *dataSize = 0;
            if (bufferSize > 0) {
                data[0] = 0;
            }
        }
        return 1;
    } catch (...) {
        LogF(1, 4, "[<IsRegValueEmpty> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
