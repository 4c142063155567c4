// The registry calls of the platform, on both backends: what the simulator
// does is what the real system (Wine) does.
#include <string>
#include <vector>

#include "support/registry_fixture.h"

namespace zor::test {
namespace {

using os::DWORD;

// Values and keys are set up beneath TestKey(), mostly with the fixture helpers SetValue and
// CreateKey, then checked through the raw os::Registry() calls. Those checks compare result
// numbers, reported sizes and buffer contents with fixed tables, so both backends must give the
// same bytes. Handles follow a strict open, use, close order within a test, and a variable is
// closed before it is used for another open. The last test leaves the registry alone and checks
// the system's error texts.
class RegistryPlatformTest : public RegistryTest {};

// A std::string built from a literal alone would stop at the first NUL, so the count is passed in.
// Bytes("hello\0", 6) keeps the five letters and the written NUL, but not the one the compiler
// appends. The count must not run past the literal.
std::string Bytes(const char* data, size_t n) {
    return std::string(data, n);
}

TEST_F(RegistryPlatformTest, ValuesKeepTheirTypeAndBytes) {
    struct Row {
        const char* name;
        DWORD type;
        std::string written;
        std::string stored;
    };
    // Only the last counted byte decides whether a terminator is added: "ab\0c" has a NUL inside
    // but ends in 'c', so 4 bytes become 5. An empty string stays at zero bytes. Types outside the
    // string group are stored as given, even a type 4 value of 3 bytes or the unknown type 99.
    const Row rows[] = {
        // A string counted without its terminator gets the one that follows it.
        {"sz", 1, "hello", Bytes("hello\0", 6)},
        {"szEmpty", 1, "", ""},
        {"szTerminated", 1, Bytes("x\0", 2), Bytes("x\0", 2)},
        {"ansi", 1, "\xE9\xF3\xB4", Bytes("\xE9\xF3\xB4\0", 4)},
        {"expand", 2, Bytes("ab\0c", 4), Bytes("ab\0c\0", 5)},
        {"multi", 7, Bytes("first\0second\0\0", 14), Bytes("first\0second\0\0", 14)},
        {"binary", 3, Bytes("\0\xFF\x10", 3), Bytes("\0\xFF\x10", 3)},
        {"dword", 4, Bytes("\x0c\0\0\0", 4), Bytes("\x0c\0\0\0", 4)},
        {"dwordShort", 4, Bytes("\1\2\3", 3), Bytes("\1\2\3", 3)},
        {"none", 0, "abc", "abc"},
        {"odd", 99, "q", "q"},
        {"", 1, "default", Bytes("default\0", 8)},
    };
    for (const Row& r : rows) {
        // Written from a string's bytes: a NUL follows the counted ones.
        ASSERT_TRUE(SetValue(TestKey(), r.name, r.type, r.written)) << r.name;
        EXPECT_EQ(GetValue(TestKey(), r.name), (Value{r.type, r.stored})) << r.name;
    }
    // Names match without regard to case; the null name is the default value.
    EXPECT_EQ(GetValue(TestKey(), "SZ"), (Value{1, Bytes("hello\0", 6)}));
    EXPECT_EQ(GetValue(TestKey(), nullptr), (Value{1, Bytes("default\0", 8)}));
    // An absent value reads as nullopt, which differs from "szEmpty" above: that one exists and
    // has no bytes.
    EXPECT_EQ(GetValue(TestKey(), "missing"), std::nullopt);
}

TEST_F(RegistryPlatformTest, QueryReportsTheSizeNeeded) {
    ASSERT_TRUE(SetValue(TestKey(), "v", 3, "0123456789"));
    os::HKEY k;
    ASSERT_EQ(
        os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, TestKey().c_str(), os::kKeyRead, &k),
        0u);
    struct Row {
        bool withData;
        DWORD size;
        DWORD result;
        DWORD sizeAfter;
        const char* dataAfter;
    };
    // The stored value has 10 bytes. A buffer of 9 gives 234 and changes the size to 10, so a
    // caller can allocate that much and ask again.
    const Row rows[] = {
        {false, 0, 0, 10, "##########"},   // size only
        {true, 9, 234, 10, "##########"},  // too small: size needed, buffer untouched
        {true, 10, 0, 10, "0123456789"},   // exact
        {true, 200, 0, 10, "0123456789"},  // larger
    };
    for (const Row& r : rows) {
        // The array covers the largest size in the table, 200. The '#' fill and the type 77 are
        // markers: whatever the call leaves alone stays recognisable.
        char data[201] = {};
        std::fill(data, data + 10, '#');
        DWORD type = 77;
        DWORD size = r.size;
        EXPECT_EQ(
            os::Registry().RegQueryValueExA(
                k, "v", &type, r.withData ? reinterpret_cast<os::BYTE*>(data) : nullptr, &size),
            r.result)
            << r.size;
        // The type is delivered in every row, including the size-only call and the one that fails
        // with 234.
        EXPECT_EQ(type, 3u);
        EXPECT_EQ(size, r.sizeAfter);
        EXPECT_EQ(std::string(data, 10), r.dataAfter) << r.size;
    }
    // Data of a string type that does not end in a NUL get one after them
    // (not counted) when the buffer has room.
    os::Registry().RegCloseKey(k);
    // The first handle could only read; the rows below also set values, so the key is opened again
    // with full access.
    ASSERT_EQ(os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, TestKey().c_str(),
                                           os::kKeyAllAccess, &k),
              0u);
    struct Stored {
        DWORD type;
        std::string bytes;  // set with this count; a byte other than NUL follows
        DWORD buffer;
        std::string read;  // the buffer's first bytes after reading
    };
    // With "abc" and a buffer of 3 the call still succeeds but leaves no terminator, so a reader
    // can't rely on one. A buffer of 4 has just enough room. Types 3 and 0 get none, and neither
    // does an empty string, even with 8 bytes free.
    const Stored strings[] = {
        {1, "abc", 8, Bytes("abc\0#", 5)},
        {1, "abc", 3, "abc##"},
        {2, "abc", 4, Bytes("abc\0#", 5)},
        {7, "abc", 8, Bytes("abc\0#", 5)},
        {3, "abc", 8, "abc##"},
        {0, "abc", 8, "abc##"},
        {1, Bytes("ab\0", 3), 8, Bytes("ab\0##", 5)},
        {1, "", 8, "#####"},
    };
    for (const Stored& r : strings) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << r.type << " bytes " << r.bytes.size() << " buffer " << r.buffer);
        // The 'X' lies just past the count given to RegSetValueExA. With a NUL there, the
        // terminator would be stored as part of the value, and the size below would be 4 instead
        // of 3 for "abc".
        const std::string written = r.bytes + "X";
        ASSERT_EQ(os::Registry().RegSetValueExA(k, "s", r.type,
                                                reinterpret_cast<const os::BYTE*>(written.data()),
                                                static_cast<DWORD>(r.bytes.size())),
                  0u);
        char data[16];
        std::fill(data, data + sizeof data, '#');
        DWORD type = 77, size = r.buffer;
        EXPECT_EQ(os::Registry().RegQueryValueExA(k, "s", &type, reinterpret_cast<os::BYTE*>(data),
                                                  &size),
                  0u);
        // The added NUL is left out of the size: "abc" read into 8 bytes reports 3, although four
        // bytes were written.
        EXPECT_EQ(size, r.bytes.size());
        EXPECT_EQ(std::string(data, 5), r.read);
        // Filled afresh so that the check sees what the enumeration writes and not what the query
        // left behind. The size is set again too, because the query replaced it with the length of
        // the data.
        std::fill(data, data + sizeof data, '#');
        char name[8];
        DWORD length = sizeof name;
        size = r.buffer;
        // Index 0 is "s" because names are listed in sorted order and the key's other value is
        // "v".
        EXPECT_EQ(os::Registry().RegEnumValueA(k, 0, name, &length, &type,
                                               reinterpret_cast<os::BYTE*>(data), &size),
                  0u);
        EXPECT_EQ(std::string(name), "s");
        EXPECT_EQ(std::string(data, 5), r.read) << "enumerated";
    }

    // A missing value: the type becomes 0, and so does the size when no
    // buffer was given.
    DWORD type = 77, size = 8;
    EXPECT_EQ(os::Registry().RegQueryValueExA(k, "nope", &type, nullptr, &size), 2u);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(size, 0u);
    char buffer[8];
    type = 77;
    // With a buffer given, the size of a missing value keeps its input of 8, so it must not be
    // taken as a count of bytes read.
    size = sizeof buffer;
    EXPECT_EQ(os::Registry().RegQueryValueExA(k, "nope", &type, reinterpret_cast<os::BYTE*>(buffer),
                                              &size),
              2u);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(size, sizeof buffer);
    os::Registry().RegCloseKey(k);
}

TEST_F(RegistryPlatformTest, EnumerationListsNamesByLowerCasedOrderInFirstSpelling) {
    // Accented letters fold too, and sort by their Unicode values: "\x8A" is
    // U+0160, after "\xFF" (U+00FF), which "\x9F" (U+0178) folds onto.
    for (const char* name :
         {"zeta", "CaseVal", "_under", "a", "[", "Beta", "", "\xC9t\xE9", "~", "\x8A", "\xFF"}) {
        ASSERT_TRUE(SetValue(TestKey(), name, 3, "x")) << name;
    }
    // Each of these folds onto a name already present, such as "\x9A" onto "\x8A". They replace
    // data without adding a name, so the count stays at 11 and the first spelling is the one
    // listed.
    for (const char* same : {"CASEVAL", "\xE9T\xC9", "\x9A", "\x9F"}) {
        ASSERT_TRUE(SetValue(TestKey(), same, 3, "y")) << same;
    }
    os::HKEY k;
    ASSERT_EQ(os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, TestKey().c_str(),
                                           os::kKeyAllAccess, &k),
              0u);
    std::vector<std::string> names;
    DWORD e = 0;
    // The bound of 20 exceeds the 11 names and stops the loop if a backend never reports the end.
    // The length is set anew each round, since the call overwrites it with the name's length
    // without the terminator.
    for (DWORD i = 0; i < 20; ++i) {
        char name[64];
        DWORD length = sizeof name;
        e = os::Registry().RegEnumValueA(k, i, name, &length, nullptr, nullptr, nullptr);
        if (e != 0) {
            break;
        }
        EXPECT_EQ(length, std::string(name).size());
        names.push_back(name);
    }
    // 259 marks the end of the list. Had the loop run to its bound instead, e would still be 0.
    EXPECT_EQ(e, 259u);
    // Folding to lower case puts "[" (0x5B) and "_" (0x5F) before "a" (0x61); folding to upper
    // case would put them after the letters.
    EXPECT_EQ(names, (std::vector<std::string>{"", "[", "_under", "a", "Beta", "CaseVal", "zeta",
                                               "~", "\xC9t\xE9", "\xFF", "\x8A"}));
    DWORD subKeys = 9, values = 9;
    EXPECT_EQ(os::Registry().RegQueryInfoKeyA(k, &subKeys, &values), 0u);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 11u);

    // A name that does not fit: 234, the length stays as it was.
    char small[4];
    DWORD length = sizeof small;
    DWORD type = 0;
    // Index 5 is "CaseVal" in the order checked above.
    EXPECT_EQ(os::Registry().RegEnumValueA(k, 5, small, &length, &type, nullptr, nullptr), 234u);
    EXPECT_EQ(length, 4u);
    char seven[7];  // "CaseVal" needs 8 with its terminator
    length = sizeof seven;
    EXPECT_EQ(os::Registry().RegEnumValueA(k, 5, seven, &length, nullptr, nullptr, nullptr), 234u);
    os::Registry().RegCloseKey(k);
}

TEST_F(RegistryPlatformTest, KeysMatchWithoutCaseAndDeleteOnlyWhenLeaf) {
    auto& reg = os::Registry();
    const std::string parent = TestKey() + "\\Mixed";
    os::HKEY k;
    DWORD disposition = 0;
    // One call creates "Mixed", "Case" and "Deep" together. The second call differs only in case
    // and must find the same key.
    ASSERT_EQ(reg.RegCreateKeyExA(os::kHkeyLocalMachine, (parent + "\\Case\\Deep").c_str(),
                                  os::kKeyAllAccess, &k, &disposition),
              0u);
    EXPECT_EQ(disposition, os::kRegCreatedNewKey);
    reg.RegCloseKey(k);
    ASSERT_EQ(reg.RegCreateKeyExA(os::kHkeyLocalMachine, (parent + "\\CASE\\deep").c_str(),
                                  os::kKeyAllAccess, &k, &disposition),
              0u);
    EXPECT_EQ(disposition, os::kRegOpenedExistingKey);
    reg.RegCloseKey(k);
    EXPECT_TRUE(KeyExists(TestKey() + "\\MIXED\\case"));
    ASSERT_TRUE(CreateKey(parent + "\\Configuraci\xF3n"));
    EXPECT_TRUE(KeyExists(parent + "\\CONFIGURACI\xD3N"));
    // "\xD3" and "\xF3" are the two cases of one accented letter, so this removes the key created
    // above and leaves "Case" as the only child.
    EXPECT_EQ(reg.RegDeleteKeyA(os::kHkeyLocalMachine, (parent + "\\configuraci\xD3n").c_str()),
              0u);

    ASSERT_EQ(reg.RegOpenKeyExA(os::kHkeyLocalMachine, parent.c_str(), os::kKeyAllAccess, &k), 0u);
    DWORD subKeys = 0, values = 9;
    EXPECT_EQ(reg.RegQueryInfoKeyA(k, &subKeys, &values), 0u);
    // Only direct children count: "Deep" lies below "Case" and is not included.
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(values, 0u);
    reg.RegCloseKey(k);

    struct Row {
        std::string subKey;
        DWORD result;
    };
    const Row rows[] = {
        {parent + "\\Case", 5},                                  // has a subkey
        {parent + "\\Nope", 2},                                  // missing
        {parent + "\\Nope\\Deeper", 2},                          // missing parent
        {parent + "\\case\\DEEP", 0},   {parent + "\\Case", 0},  // now a leaf
        {parent + "\\Case", 2},                                  // gone
    };
    // The order of the rows matters, since each successful delete changes the tree: "Case" gives 5
    // while "Deep" exists, 0 once it is gone, and 2 after that.
    for (const Row& r : rows) {
        EXPECT_EQ(reg.RegDeleteKeyA(os::kHkeyLocalMachine, r.subKey.c_str()), r.result) << r.subKey;
    }
    EXPECT_TRUE(KeyExists(parent));

    // Without a subkey, the handle's own key goes; RegOpenKeyA without one
    // gives back the same handle.
    ASSERT_TRUE(CreateKey(parent + "\\Self"));
    ASSERT_EQ(reg.RegOpenKeyExA(os::kHkeyLocalMachine, (parent + "\\Self").c_str(),
                                os::kKeyAllAccess, &k),
              0u);
    os::HKEY same = nullptr;
    EXPECT_EQ(reg.RegOpenKeyA(k, "", &same), 0u);
    // Since both variables hold one handle, it is closed once, through k. A second close would
    // fail with 6, as the next test shows.
    EXPECT_EQ(same, k);
    EXPECT_EQ(reg.RegDeleteKeyA(k, ""), 0u);
    EXPECT_FALSE(KeyExists(parent + "\\Self"));
    EXPECT_TRUE(KeyExists(parent));
    reg.RegCloseKey(k);
}

TEST_F(RegistryPlatformTest, ErrorNumbers) {
    auto& reg = os::Registry();
    ASSERT_TRUE(SetValue(TestKey(), "v", 1, "x"));
    os::HKEY k = nullptr;
    EXPECT_EQ(reg.RegOpenKeyExA(os::kHkeyLocalMachine, (TestKey() + "\\Missing\\X").c_str(),
                                os::kKeyAllAccess, &k),
              2u);
    EXPECT_EQ(reg.RegCreateKeyExA(os::kHkeyLocalMachine, ("\\" + TestKey()).c_str(),
                                  os::kKeyAllAccess, &k, nullptr),
              161u);
    EXPECT_EQ(
        reg.RegOpenKeyExA(os::kHkeyLocalMachine, ("\\" + TestKey()).c_str(), os::kKeyRead, &k),
        161u);
    // The path is 261 characters whatever the test key's length: for a key of 20, 20 + 1 + 240.
    // The key itself must not be longer than 260, or the subtraction would wrap around.
    const std::string tooLong = TestKey() + "\\" + std::string(260 - TestKey().size(), 'n');
    EXPECT_EQ(
        reg.RegCreateKeyExA(os::kHkeyLocalMachine, tooLong.c_str(), os::kKeyAllAccess, &k, nullptr),
        234u);
    EXPECT_EQ(
        reg.RegCreateKeyExA(os::kHkeyPerformanceData, "ZORSetTest", os::kKeyAllAccess, &k, nullptr),
        6u);

    // Reading through a key opened for reading works; writing is denied.
    ASSERT_EQ(reg.RegOpenKeyExA(os::kHkeyLocalMachine, TestKey().c_str(), os::kKeyRead, &k), 0u);
    const os::BYTE one[] = {'1'};
    EXPECT_EQ(reg.RegSetValueExA(k, "w", 1, one, 1), 5u);
    EXPECT_EQ(reg.RegDeleteValueA(k, "v"), 5u);
    DWORD size = 0;
    EXPECT_EQ(reg.RegQueryValueExA(k, "v", nullptr, nullptr, &size), 0u);
    // "x" was stored with its terminator, hence 2. It also shows that the denied delete left the
    // value in place.
    EXPECT_EQ(size, 2u);
    reg.RegCloseKey(k);

    ASSERT_EQ(reg.RegOpenKeyExA(os::kHkeyLocalMachine, TestKey().c_str(), os::kKeyAllAccess, &k),
              0u);
    EXPECT_EQ(reg.RegDeleteValueA(k, "nope"), 2u);
    EXPECT_EQ(reg.RegDeleteValueA(k, "V"), 0u);
    EXPECT_EQ(reg.RegDeleteValueA(k, "v"), 2u);
    // A key deleted while open: every call through the handle fails with 1018.
    ASSERT_EQ(reg.RegDeleteKeyA(os::kHkeyLocalMachine, TestKey().c_str()), 0u);
    DWORD subKeys, values;
    EXPECT_EQ(reg.RegQueryInfoKeyA(k, &subKeys, &values), 1018u);
    EXPECT_EQ(reg.RegSetValueExA(k, "w", 1, one, 1), 1018u);
    EXPECT_EQ(reg.RegQueryValueExA(k, "v", nullptr, nullptr, &size), 1018u);
    char name[16];
    DWORD length = sizeof name;
    EXPECT_EQ(reg.RegEnumValueA(k, 0, name, &length, nullptr, nullptr, nullptr), 1018u);
    // The handle outlives its key and still has to be closed. Only the second close finds it
    // invalid and gives 6.
    EXPECT_EQ(reg.RegCloseKey(k), 0u);
    EXPECT_EQ(reg.RegCloseKey(k), 6u);
}

TEST_F(RegistryPlatformTest, SystemMessageTexts) {
    struct Row {
        DWORD error;
        const char* text;
    };
    const Row rows[] = {{2, "File not found."},
                        {5, "Access denied."},
                        {234, "More data available."},
                        {1010, "Invalid key."},
                        {1018, "Key deleted."}};
    for (const Row& r : rows) {
        // The texts must match exactly, so a line break after the message would fail the
        // comparison.
        EXPECT_EQ(os::System().FormatSystemMessage(r.error), r.text) << r.error;
    }
}

}  // namespace
}  // namespace zor::test
