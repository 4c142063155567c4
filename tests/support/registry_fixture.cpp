/*
 * Gives a registry test its own key under HKEY_LOCAL_MACHINE, with helpers to create, write, read
 * and probe keys from that root. SetUp names the key after the running test and clears what an
 * earlier run left; TearDown removes it, then the shared parent once that is empty. The helpers
 * close the handle they open before they return. StartLog and Log work as a pair around the code
 * under test, and the free functions build expected bytes and lines and print values that differ.
 */
#include "support/registry_fixture.h"

#include <ostream>

namespace zor::test {

void RegistryTest::SetUp() {
    TestEnv::SetUp();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    testKey_ = std::string("SOFTWARE\\ZORSetTest\\") + info->test_suite_name() + "." + info->name();
    // GoogleTest puts slashes into the names of parameterized tests: Modes/KeyTest.Reads/0 becomes
    // Modes_KeyTest.Reads_0.
    for (char& c : testKey_) {
        if (c == '/') {
            c = '_';
        }
    }
    // A fatal failure here keeps the test body from running on values left by an earlier run.
    ASSERT_TRUE(machine().RemoveRegistryTree(os::kHkeyLocalMachine, testKey_)) << testKey_;
}

void RegistryTest::TearDown() {
    machine().RemoveRegistryTree(os::kHkeyLocalMachine, testKey_);
    // The shared parent goes when the last test's key went.
    os::HKEY k;
    if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, "SOFTWARE\\ZORSetTest", os::kKeyRead,
                                     &k) == 0) {
        // Both counts start at 1, so a query that fails without setting them keeps the parent key.
        os::DWORD subKeys = 1, values = 1;
        os::Registry().RegQueryInfoKeyA(k, &subKeys, &values);
        os::Registry().RegCloseKey(k);
        if (subKeys == 0 && values == 0) {
            os::Registry().RegDeleteKeyA(os::kHkeyLocalMachine, "SOFTWARE\\ZORSetTest");
        }
    }
    TestEnv::TearDown();
}

// With "Run" this ends in the test's key and \Run; an empty argument adds no trailing backslash.
std::string RegistryTest::FullPath(const std::string& below) const {
    return "HKEY_LOCAL_MACHINE\\" + testKey_ + (below.empty() ? "" : "\\" + below);
}

// The path counts from HKLM, not from the test's key, so callers put TestKey() in front. A key
// that already exists also gives true.
bool RegistryTest::CreateKey(const std::string& subKey) {
    os::HKEY k;
    if (os::Registry().RegCreateKeyExA(os::kHkeyLocalMachine, subKey.c_str(), os::kKeyAllAccess, &k,
                                       nullptr) != 0) {
        return false;
    }
    os::Registry().RegCloseKey(k);
    return true;
}

// Creates the key when it is missing. The bytes go in as given, so a text value must bring its own
// terminating null.
bool RegistryTest::SetValue(const std::string& subKey, const char* name, os::DWORD type,
                            const std::string& bytes) {
    os::HKEY k;
    if (os::Registry().RegCreateKeyExA(os::kHkeyLocalMachine, subKey.c_str(), os::kKeyAllAccess, &k,
                                       nullptr) != 0) {
        return false;
    }
    const os::DWORD e = os::Registry().RegSetValueExA(
        k, name, type, reinterpret_cast<const os::BYTE*>(bytes.data()),
        static_cast<os::DWORD>(bytes.size()));
    os::Registry().RegCloseKey(k);
    return e == 0;
}

std::optional<RegistryTest::Value> RegistryTest::GetValue(const std::string& subKey,
                                                          const char* name) {
    os::HKEY k;
    if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, subKey.c_str(), os::kKeyRead, &k) !=
        0) {
        return std::nullopt;
    }
    // A value of more than 70000 bytes fails the query and reads as nullopt, like a missing one.
    Value v{0, std::string(70000, '\0')};
    os::DWORD size = static_cast<os::DWORD>(v.data.size());
    const os::DWORD e = os::Registry().RegQueryValueExA(
        k, name, &v.type, reinterpret_cast<os::BYTE*>(v.data.data()), &size);
    os::Registry().RegCloseKey(k);
    if (e != 0) {
        return std::nullopt;
    }
    // Cuts the zero fill down to the bytes read; otherwise no comparison with an expected value
    // would match.
    v.data.resize(size);
    return v;
}

// A key that exists but cannot be opened for reading also counts as absent.
bool RegistryTest::KeyExists(const std::string& subKey) {
    os::HKEY k;
    if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, subKey.c_str(), os::kKeyRead, &k) !=
        0) {
        return false;
    }
    os::Registry().RegCloseKey(k);
    return true;
}

void RegistryTest::StartLog() {
    CloseLog();
    logPath_ = Scratch() + "ZORSetup.log";
    machine().Remove(logPath_);
    OpenLog(logPath_);
}

// The log stays closed afterwards, and StartLog would remove the file, so read it after the last
// logged step.
std::string RegistryTest::Log() {
    CloseLog();
    return MaskTimes(machine().ReadFile(logPath_).value_or("<no log>"));
}

// The word 0x1F90 becomes the bytes 90 1F 00 00.
std::string Words(const std::vector<uint32_t>& words) {
    std::string bytes;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
        }
    }
    return bytes;
}

// The line break comes first: level 2 gives "\r\n[TIME] ", two tabs, "*" and the text. Level 0 has
// neither tabs nor marker.
std::string Line(int level, const std::string& text) {
    std::string prefix(static_cast<size_t>(level), '\t');
    if (level > 0) {
        prefix += level == 1 ? '+' : level == 2 ? '*' : level == 3 ? '-' : '\xB7';
    }
    return "\r\n[TIME] " + prefix + text;
}

std::ostream& operator<<(std::ostream& os, const RegBytes& v) {
    os << "type " << v.type << " bytes";
    // Unsigned bytes keep the table index in range: 0xB7 prints as b7, where a signed char would
    // shift to a negative index.
    for (unsigned char c : v.data) {
        static const char* hex = "0123456789abcdef";
        os << ' ' << hex[c >> 4] << hex[c & 15];
    }
    return os;
}

}  // namespace zor::test
