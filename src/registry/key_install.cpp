// Writing the script's registry keys and removing them.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "platform/platform.h"
#include "registry/registry_keys.h"
#include "registry/scoped_key.h"

namespace zor {

namespace {

using os::DWORD;

// A record's texts as NUL-terminated strings, whatever the record holds.
struct RecordText {
    // One byte more than the record's 256, so a path that fills the whole array still gets its
    // NUL, at index 256.
    char keyPath[sizeof(KeyData::keyPath) + 1];
    explicit RecordText(const KeyData& k) {
        std::memcpy(keyPath, k.keyPath, sizeof k.keyPath);
        keyPath[sizeof k.keyPath] = '\0';
    }
};

struct FieldText {
    // The same extra byte as in RecordText: 100 bytes of name, then the NUL at index 100.
    char name[sizeof(KeyField::name) + 1];
    // The value with a NUL after its last byte, so that the system never
    // looks past the record for a string's terminator.
    uint8_t value[sizeof(KeyField::value) + 1];
    explicit FieldText(const KeyField& f) {
        std::memcpy(name, f.name, sizeof f.name);
        name[sizeof f.name] = '\0';
        std::memcpy(value, f.value, sizeof f.value);
        value[sizeof f.value] = 0;
    }
};

// Clamps the count to the array, so loops over it stay inside fields: 25 becomes 20, and -3
// becomes 0. DeleteFields takes 0 to mean every value of the key.
int FieldCount(const KeyData& k) {
    return k.fieldCount < 0 ? 0 : (k.fieldCount > kMaxKeyFields ? kMaxKeyFields : k.fieldCount);
}

// Space and the range from tab to carriage return, whatever the locale.
bool IsSpace(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Decimal text to a 32-bit number: leading white space, an optional sign,
// the digits up to the first other character, modulo 2^32; no digits, 0.
DWORD TextToDword(const uint8_t* text, size_t size) {
    size_t i = 0;
    while (i < size && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    DWORD n = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Unsigned arithmetic wraps instead of overflowing: "4294967297" gives 1.
        n = n * 10u + static_cast<DWORD>(text[i] - '0');
    }
    // The sign is applied to the wrapped number: "-1" gives 0 - 1, which is 4294967295.
    return negative ? 0u - n : n;
}

// Writes one field into an open key: 0 or the system's error; -1 for a
// type that is not written.
int64_t WriteField(os::HKEY key, const KeyField& field, const FieldText& text) {
    // The result is 64 bits wide so that -1 cannot collide with any 32-bit system error.
    switch (field.type) {
        case os::kRegSz:
        case os::kRegExpandSz:
        case os::kRegBinary:
        case os::kRegMultiSz: {
            // The byte count is the length's low 32 bits; one beyond the
            // record's value would read past it.
            const DWORD count = static_cast<DWORD>(field.valueLength);
            if (count > sizeof field.value) {
                return os::kErrorInvalidParameter;
            }
            // For a string the parser stores the length without a terminator, so "abc" is written
            // as 3 bytes; the NUL that FieldText adds only guards the read.
            return os::Registry().RegSetValueExA(key, text.name, field.type, text.value, count);
        }
        // The script's text is converted here, not in the parser. valueLength plays no part:
        // reading stops at the first character that is not a digit, at the latest at the end of
        // the record.
        case os::kRegDword: {
            const DWORD n = TextToDword(text.value, sizeof field.value);
            // The registry stores a DWORD low byte first: 258 is written as 2, 1, 0, 0.
            uint8_t bytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
            return os::Registry().RegSetValueExA(key, text.name, os::kRegDword, bytes,
                                                 sizeof bytes);
        }
        default:
            return -1;
    }
}

// Creates one key and writes its fields; 1 or 0.
int32_t InstallKey(const KeyData& k) {
    const RecordText path(k);
    LogF(1, 3, "[Opening or %s: %s]", "Creating key", path.keyPath);
    os::HKEY root = nullptr;
    char subkey[kSubkeyBufferSize];
    // Splits at the first backslash: "HKEY_LOCAL_MACHINE\Software\Demo" gives that root and the
    // subkey "Software\Demo". A short root name such as HKLM, or a path with nothing after the
    // root, fails here.
    if (!GetRootAndSubkeyFromKeyPath(path.keyPath, &root, subkey)) {
        LogF(0, 0, "[%s. KEY=%s: %s]", "ERROR", path.keyPath,
             "Couldn\xB4t get root and subkey from key path");
        return 0;
    }
    os::HKEY opened = nullptr;
    // An existing key is opened instead, with the values it already has, so installing over an
    // earlier installation works.
    const DWORD e =
        os::Registry().RegCreateKeyExA(root, subkey, os::kKeyAllAccess, &opened, nullptr);
    if (e != os::kErrorSuccess) {
        LogF(0, 0, "[Couldnt open or %s. %s=%d]", "Couldn\xB4t create registry key", "Error Code",
             static_cast<int>(e));
        return 0;
    }
    int32_t result = 1;
    {
        // The inner block ends the ScopedKey's life before the outcome is logged and the progress
        // step reported.
        ScopedKey key(opened);
        WriteLog("[OK]", 0, 0);
        WriteLog("Creating key fields", 1, 4);
        const int count = FieldCount(k);
        // With no fields the loop does nothing, and creating the key alone counts as success.
        for (int i = 0; i < count; ++i) {
            const KeyField& field = k.fields[i];
            const FieldText text(field);
            // The value is logged as a C string, so a multi-string list shows only up to its first
            // NUL.
            LogF(1, 5, "[%s: %s=%s, %s=%d, %s=%s, %s=%llu]", "Creating field", "Name", text.name,
                 "Type", static_cast<int>(field.type), "Value",
                 reinterpret_cast<const char*>(text.value), "Value length",
                 static_cast<unsigned long long>(field.valueLength));
            const int64_t w = WriteField(key.get(), field, text);
            // The first field that fails ends the key. Fields written before it stay in the
            // registry; nothing is rolled back.
            if (w < 0) {
                LogF(0, 0, "[%s. %s]", "ERROR", "Unknown field type");
                result = 0;
                break;
            }
            if (w != 0) {
                LogF(0, 0, "[%s. %s=%d]", "Couldn\xB4t create registry key", "Error Code",
                     static_cast<int>(w));
                result = 0;
                break;
            }
            WriteLog("[OK]", 0, 0);
        }
    }
    if (result == 0) {
        WriteLog("Creating key fields finished [FAILED]", 1, 4);
        return 0;
    }
    WriteLog("Creating key fields finished [OK]", 1, 4);
    // Reached only by a key written in full; UninstallKeys, in contrast, reports a step for failed
    // keys too.
    ProgressStep("Creating registry key");
    return 1;
}

// Removes the listed fields of one open key, or all of them; 1 or 0.
int32_t DeleteFields(os::HKEY key, const KeyData& k) {
    const int count = FieldCount(k);
    // A record that lists no fields asks for all of the key's values to go, including those that
    // other programs wrote. Subkeys are not touched.
    if (count == 0) {
        WriteLog("Deleting all fields from key...", 1, 4);
        if (DeleteAllFieldsFromKey(key)) {
            LogF(1, 4, "%s%s", "Deleted successfully all fields from key", "[OK]");
            return 1;
        }
        WriteLog("Couldn\xB4t delete all fields from key", 1, 4);
        return 0;
    }
    int32_t result = 1;
    LogF(1, 4, "%s", "Deleting fields got from ini...");
    for (int i = 0; i < count; ++i) {
        const FieldText text(k.fields[i]);
        LogF(1, 5, "[%s: %s]", "Deleting field", text.name);
        const DWORD e = os::Registry().RegDeleteValueA(key, text.name);
        if (e == os::kErrorSuccess) {
            WriteLog("[OK]", 0, 0);
        } else if (e == os::kErrorFileNotFound) {
            LogF(0, 0, "[%s]%s", "Field doesn\xB4t exists", "[OK]");
        } else {
            LogF(0, 0, "[%s=%d. %s]", "Error Code", static_cast<int>(e),
                 "Field couldn\xB4t be deleted");
            // The failure is remembered but the loop goes on, so that as many fields as possible
            // are removed.
            result = 0;
        }
    }
    WriteLog("Finished deleting fields from ini", 1, 4);
    return result;
}

// Removes one key's fields and the key when nothing is left in it; 1 or 0.
int32_t UninstallKey(const KeyData& k) {
    const RecordText path(k);
    os::HKEY root = nullptr;
    char subkey[kSubkeyBufferSize];
    if (!GetRootAndSubkeyFromKeyPath(path.keyPath, &root, subkey)) {
        LogF(1, 4, "[%s. KEY=%s: %s]", "ERROR", path.keyPath,
             "Couldn\xB4t get root and subkey from key path");
        return 0;
    }
    LogF(1, 4, "%s.", "Opening key");
    os::HKEY opened = nullptr;
    DWORD e = os::Registry().RegOpenKeyExA(root, subkey, os::kKeyAllAccess, &opened);
    // No key means nothing to remove, so this is success.
    if (e == os::kErrorFileNotFound) {
        LogF(0, 0, "%s. %s", "Key doesn\xB4t exists", "[OK]");
        return 1;
    }
    // Another open error is logged, yet it also returns 1, so it does not show in the result of
    // UninstallKeys.
    if (e != os::kErrorSuccess) {
        LogF(0, 0, "[%s. %s=%d]", "Key couldn\xB4t be opened", "Error Code", static_cast<int>(e));
        return 1;
    }
    WriteLog("[OK]", 0, 0);
    ScopedKey key(opened);
    const int32_t result = DeleteFields(key.get(), k);
    // Tested after the fields are gone: the key stays when it still has subkeys or values that the
    // record did not list. IsRegKeyEmpty also answers 0 when most queries fail, which keeps the
    // key as well.
    if (IsRegKeyEmpty(key.get())) {
        LogF(1, 4, "%s. ", "Deleting key");
        // Deletes through root and subkey, since the call takes a parent and a name. The key is
        // still open here, so the system completes the removal when its last handle is closed.
        e = os::Registry().RegDeleteKeyA(root, subkey);
        if (e == os::kErrorSuccess) {
            WriteLog("[OK]", 0, 0);
        } else if (e == os::kErrorAccessDenied) {
            LogF(0, 0, "%s. %s. %s", "Key couldn\xB4t be delete", "Key is not empty", "[OK]");
        } else {
            LogF(0, 0, "[%s. %s=%d]", "Key couldn\xB4t be delete", "Error Code",
                 static_cast<int>(e));
        }
    }
    // Only the fields decide the result; a key that could not be deleted is just logged.
    return result;
}

}  // namespace

// Writes the keys in order and stops at the first that fails, leaving the earlier ones installed.
// Returns 1 when all were written, otherwise 0.
int32_t InstallKeys(int32_t count, const KeyData* keys) {
    try {
        WriteLog("<InstallKeys> Inicio Funci\xF3n", 1, 2);
        // Tested before the pointer, so a count of 0 with null keys is success.
        if (count == 0) {
            LogF(1, 3, "[%s]", "No key data to install");
            return 1;
        }
        if (count < 0 || keys == nullptr) {
            LogF(1, 3, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        int32_t result = 1;
        for (int32_t i = 0; i < count && result; ++i) {
            result = InstallKey(keys[i]);
        }
        WriteLog("<InstallKeys> Fin Funci\xF3n", 1, 2);
        return result;
    } catch (...) {
        LogF(1, 0, "[<InstallKeys> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

// Goes through every key even after a failure and returns 0 if any of them failed, so one bad
// record does not leave the rest behind. Keys are taken in the order given, so a parent listed
// before its subkey is not empty yet and stays.
int32_t UninstallKeys(int32_t count, const KeyData* keys) {
    try {
        WriteLog("<UninstallKeys> Inicio Funci\xF3n", 1, 2);
        if (count == 0) {
            LogF(1, 3, "[%s]", "No key data to uninstall");
            return 1;
        }
        if (count < 0 || keys == nullptr) {
            LogF(1, 3, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        int32_t result = 1;
        for (int32_t i = 0; i < count; ++i) {
            // Needed only for the log line; UninstallKey makes its own terminated copy.
            const RecordText path(keys[i]);
            LogF(1, 3, "[Deleting KEY=%s]", path.keyPath);
            if (!UninstallKey(keys[i])) {
                result = 0;
            }
            WriteLog("[Finished Deleting KEY]", 1, 3);
            // Runs once for each record, so the progress count matches the number of keys whatever
            // happened to them.
            ProgressStep("Deleting registry key");
        }
        WriteLog("<UninstallKeys> Fin Funci\xF3n", 1, 2);
        return result;
    } catch (...) {
        LogF(1, 3, "[<UninstallKeys> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
