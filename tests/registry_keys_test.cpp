// Writing and removing the script's registry keys, on both backends.
#include <cstring>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "registry/key_parser.h"
#include "registry/registry_keys.h"
#include "support/registry_fixture.h"

namespace zor::test {
namespace {

using os::DWORD;

// Builds key records in memory, hands them to the install and uninstall functions, and compares
// the registry, the log and the progress calls with what is expected. Installing stops at the
// first record that fails, while uninstalling goes on to the next and reports the failure at the
// end. Further tests call the path splitter, the emptiness checks and the value reader directly.
// The progress callback is a plain function, so it leaves its calls in a global list that the
// fixture empties before each test.
struct F {
    const char* name;
    uint32_t type;
    std::string value;
    int64_t length = -1;  // -1: the value's size
};

// Builds a record from a path and fields. The record starts zeroed, so a value shorter than its
// array is followed by NULs, on which the string types rely. The number of fields is not checked
// against the array; callers pass few.
KeyData Key(const std::string& path, const std::vector<F>& fields = {}) {
    KeyData k{};
    std::snprintf(k.keyPath, sizeof k.keyPath, "%s", path.c_str());
    for (const F& f : fields) {
        KeyField& out = k.fields[k.fieldCount++];
        std::snprintf(out.name, sizeof out.name, "%s", f.name);
        out.type = f.type;
        std::memcpy(out.value, f.value.data(), std::min(f.value.size(), sizeof out.value));
        // The length is set apart from the bytes copied, so a field can claim fewer bytes than it
        // holds, more than the array has room for, or a count beyond 32 bits.
        out.valueLength = f.length < 0 ? f.value.size() : static_cast<uint64_t>(f.length);
    }
    return k;
}

// Takes the length explicitly because these byte strings hold NULs, at which a plain conversion
// from a literal would stop.
std::string B(const char* data, size_t n) {
    return std::string(data, n);
}

struct Call {
    int32_t total;
    int32_t done;
    std::string text;
};
std::vector<Call> g_calls;
// Copies the text at once into a string of its own, so the list doesn't depend on how long the
// caller keeps its buffer.
void ZORAPI Record(int32_t total, int32_t done, const char* text, void*) {
    g_calls.push_back({total, done, text});
}

class RegistryKeysTest : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        g_calls.clear();
        zor::Run().ProgressCallback = Record;
        // A total of 10 with 10 remaining makes the first key operation 1 of 10, even though the
        // tests pass far fewer records. The total belongs to the whole run, not to one call.
        zor::Run().ProgressTotal = 10;
        zor::Run().ProgressRemaining = 10;
        StartLog();
    }
};

TEST_F(RegistryKeysTest, InstallWritesEveryTypeAsTheRecordHoldsIt) {
    const KeyData keys[] = {Key(FullPath("App"), {
                                                     {"Sz", 1, "hello"},
                                                     {"Empty", 1, ""},
                                                     {"Expand", 2, "%SystemRoot%\\x"},
                                                     {"Bin", 3, "AB\xFF"},
                                                     {"Cut", 3, "abcdef", 2},
                                                     {"Low32", 3, "abcdef", (1ll << 32) + 3},
                                                     {"D1", 4, "12abc"},
                                                     {"D2", 4, "0x10"},
                                                     {"D3", 4, "-1"},
                                                     {"D4", 4, " \t+7"},
                                                     {"D5", 4, "abc"},
                                                     {"D6", 4, "4294967297"},
                                                     {"Multi", 7, B("first\0second\0\0", 14)},
                                                     {"", 1, "default"},
                                                 })};
    ASSERT_EQ(InstallKeys(1, keys), 1);
    const std::string key = TestKey() + "\\App";
    struct Row {
        const char* name;
        Value stored;
    };
    // Numbers are read as decimal text up to the first character that doesn't fit: 12abc gives 12,
    // 0x10 gives 0 and abc gives 0. -1 becomes four FF bytes, and 4294967297, which is 2^32 + 1,
    // keeps its low 32 bits and becomes 1. Empty text is stored with no bytes at all, without even
    // a terminator, and the empty name addresses the key's default value.
    const Row rows[] = {
        // Strings are set without their terminator; the system counts the
        // NUL that follows them in the record.
        {"Sz", {1, B("hello\0", 6)}},
        {"Empty", {1, ""}},
        {"Expand", {2, B("%SystemRoot%\\x\0", 15)}},
        {"Bin", {3, "AB\xFF"}},
        {"Cut", {3, "ab"}},
        {"Low32", {3, "abc"}},  // the count is the length's low 32 bits
        {"D1", {4, B("\x0c\0\0\0", 4)}},
        {"D2", {4, B("\0\0\0\0", 4)}},
        {"D3", {4, "\xFF\xFF\xFF\xFF"}},
        {"D4", {4, B("\x07\0\0\0", 4)}},
        {"D5", {4, B("\0\0\0\0", 4)}},
        {"D6", {4, B("\x01\0\0\0", 4)}},
        {"Multi", {7, B("first\0second\0\0", 14)}},
        {"", {1, B("default\0", 8)}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GetValue(key, r.name), r.stored) << r.name;
    }
}

TEST_F(RegistryKeysTest, ScriptLinesReachTheRegistryAsWritten) {
    // A section as the script reader hands it over, through the parser.
    const std::string section =
        "KEY=" + FullPath("Script") + std::string(1, '\0') + "Groups=@REG_MULTI_SZ@first;second;" +
        std::string(1, '\0') + "List=@REG_MULTI_SZ@a;b" + std::string(1, '\0') +
        "Count=@REG_DWORD@25" + std::string(1, '\0') + "Name=@REG_SZ@abc" + std::string(1, '\0');
    std::vector<KeyData> keys(1);
    int32_t count = 0;
    // The final 1 is the room in the array, one record. The count comes back separately and is
    // what InstallKeys is then given.
    ASSERT_EQ(ExtractKeyDataFromSectionData(section.c_str(), static_cast<int32_t>(section.size()),
                                            keys.data(), &count, 1),
              1);
    ASSERT_EQ(InstallKeys(count, keys.data()), 1);
    const std::string key = TestKey() + "\\Script";
    // The semicolons turn into NULs and a closing one is added. A semicolon at the end makes no
    // extra empty string: first;second; takes 14 bytes, and a;b without it ends in the same way
    // with 5.
    EXPECT_EQ(GetValue(key, "Groups"), (Value{7, B("first\0second\0\0", 14)}));
    EXPECT_EQ(GetValue(key, "List"), (Value{7, B("a\0b\0\0", 5)}));
    EXPECT_EQ(GetValue(key, "Count"), (Value{4, B("\x19\0\0\0", 4)}));
    EXPECT_EQ(GetValue(key, "Name"), (Value{1, B("abc\0", 4)}));
}

TEST_F(RegistryKeysTest, InstallLogsEachKeyAndFieldAndReportsProgress) {
    const KeyData keys[] = {
        Key(FullPath("One"), {{"Name", 1, "abc"}, {"Count", 4, "25"}}),
        Key(FullPath("Two")),
    };
    ASSERT_EQ(InstallKeys(2, keys), 1);
    EXPECT_TRUE(KeyExists(TestKey() + "\\Two"));
    // A key without fields still gets both field lines, so the log has the same shape for every
    // key that succeeds. The value length is the record's count, which leaves out the terminator.
    EXPECT_EQ(Log(), Line(2, "<InstallKeys> Inicio Funci\xF3n") +
                         Line(3, "[Opening or Creating key: " + FullPath("One") + "]") + "[OK]" +
                         Line(4, "Creating key fields") +
                         Line(5, "[Creating field: Name=Name, Type=1, Value=abc, Value length=3]") +
                         "[OK]" +
                         Line(5, "[Creating field: Name=Count, Type=4, Value=25, Value length=2]") +
                         "[OK]" + Line(4, "Creating key fields finished [OK]") +
                         Line(3, "[Opening or Creating key: " + FullPath("Two") + "]") + "[OK]" +
                         Line(4, "Creating key fields") +
                         Line(4, "Creating key fields finished [OK]") +
                         Line(2, "<InstallKeys> Fin Funci\xF3n"));
    // One call per key, not per field, with the count worked out from the total and what remains:
    // 10 - 9 = 1 for the first key. The remaining count goes down by one for each of the two keys.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].total, 10);
    EXPECT_EQ(g_calls[0].done, 1);
    EXPECT_EQ(g_calls[0].text, "Creating registry key: Operation 1/10.\n");
    EXPECT_EQ(g_calls[1].text, "Creating registry key: Operation 2/10.\n");
    EXPECT_EQ(zor::Run().ProgressRemaining, 8);
}

TEST_F(RegistryKeysTest, InstallStopsAtTheFirstKeyThatFails) {
    const std::string failed = "Creating key fields finished [FAILED]";
    struct Row {
        const char* what;
        KeyData bad;
        std::string tail;        // log after the bad key's opening line
        bool firstFieldWritten;  // the field before the failing one
    };
    // The first three paths fail when they are split, before the registry is touched. The last one
    // splits properly but names a root where the system refuses to create a key, so its message
    // carries the system's code 6.
    const Row rows[] = {
        {"abbreviated root", Key("HKLM\\" + TestKey() + "\\X"),
         "[ERROR. KEY=HKLM\\" + TestKey() + "\\X: Couldn\xB4t get root and subkey from key path]",
         false},
        {"no backslash", Key("HKEY_LOCAL_MACHINE"),
         "[ERROR. KEY=HKEY_LOCAL_MACHINE: Couldn\xB4t get root and subkey from key path]", false},
        {"nothing after the root", Key("HKEY_LOCAL_MACHINE\\"),
         "[ERROR. KEY=HKEY_LOCAL_MACHINE\\: Couldn\xB4t get root and subkey from key path]", false},
        {"key that cannot be created", Key("HKEY_PERFORMANCE_DATA\\ZORSetTest"),
         "[Couldnt open or Couldn\xB4t create registry key. Error Code=6]", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const KeyData keys[] = {Key(FullPath("Before"), {{"v", 1, "x"}}), r.bad,
                                Key(FullPath("After"))};
        StartLog();
        g_calls.clear();
        EXPECT_EQ(InstallKeys(3, keys), 0);
        EXPECT_FALSE(KeyExists(TestKey() + "\\After"));
        // The failing key is not reported, and the key after it is neither created nor reported.
        EXPECT_EQ(g_calls.size(), 1u) << "progress for the first key only";
        const std::string log = Log();
        const std::string opening =
            Line(3, "[Opening or Creating key: " + std::string(r.bad.keyPath) + "]");
        // The closing line has to follow the error directly, which also shows that no field lines
        // were written for the failing key.
        EXPECT_NE(log.find(opening + r.tail + Line(2, "<InstallKeys> Fin Funci\xF3n")),
                  std::string::npos)
            << log;
    }
}

TEST_F(RegistryKeysTest, InstallFailsOnFieldsItCannotWrite) {
    struct Row {
        uint32_t type;
        std::string value;
        int64_t length;
        std::string message;
    };
    // The refused types get the same message whatever their value. For the last row the low 32
    // bits of the length are 257, one more than the value's array holds, so it is refused like a
    // plain 257, although the log shows the full number.
    const Row rows[] = {
        {0, "x", 1, "[ERROR. Unknown field type]"},
        {5, "1", 1, "[ERROR. Unknown field type]"},
        {6, "x", 1, "[ERROR. Unknown field type]"},
        {8, "x", 1, "[ERROR. Unknown field type]"},
        {99, "x", 1, "[ERROR. Unknown field type]"},
        // A length beyond the record's value is refused, not read past.
        {1, "x", 257, "[Couldn\xB4t create registry key. Error Code=87]"},
        {3, "x", (1ll << 32) + 257, "[Couldn\xB4t create registry key. Error Code=87]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // Each row starts from an empty tree; otherwise the field "first" left by the row before
        // would satisfy the check below.
        ASSERT_TRUE(machine().RemoveRegistryTree(os::kHkeyLocalMachine, TestKey()));
        const KeyData keys[] = {
            Key(FullPath("K"),
                {{"first", 1, "ok"}, {"bad", r.type, r.value, r.length}, {"last", 1, "z"}}),
            Key(FullPath("After"))};
        StartLog();
        EXPECT_EQ(InstallKeys(2, keys), 0);
        // There is no rollback: the field written before the failing one stays, the one after it
        // is not attempted, and neither is the next key.
        EXPECT_TRUE(GetValue(TestKey() + "\\K", "first").has_value());
        EXPECT_FALSE(GetValue(TestKey() + "\\K", "bad").has_value());
        EXPECT_FALSE(GetValue(TestKey() + "\\K", "last").has_value());
        EXPECT_FALSE(KeyExists(TestKey() + "\\After"));
        const std::string log = Log();
        EXPECT_NE(log.find("Value length=" + std::to_string(r.length) + "]" + r.message +
                           Line(4, "Creating key fields finished [FAILED]") +
                           Line(2, "<InstallKeys> Fin Funci\xF3n")),
                  std::string::npos)
            << log;
    }
    // The system refusing a value ends the key the same way.
    faults().Fail("RegSetValueExA", 5, "bad");
    const KeyData keys[] = {Key(FullPath("S"), {{"first", 1, "ok"}, {"bad", 3, "x"}})};
    StartLog();
    EXPECT_EQ(InstallKeys(1, keys), 0);
    EXPECT_NE(Log().find("[Couldn\xB4t create registry key. Error Code=5]" +
                         Line(4, "Creating key fields finished [FAILED]")),
              std::string::npos);
}

TEST_F(RegistryKeysTest, InstallAndUninstallArguments) {
    const KeyData one = Key(FullPath("K"));
    // A count of zero is success even with a null array, because the array isn't needed. A
    // negative count, or a null array with a positive count, is an error.
    EXPECT_EQ(InstallKeys(0, nullptr), 1);
    EXPECT_EQ(InstallKeys(-1, &one), 0);
    EXPECT_EQ(InstallKeys(1, nullptr), 0);
    EXPECT_EQ(UninstallKeys(0, nullptr), 1);
    EXPECT_EQ(UninstallKeys(-1, &one), 0);
    EXPECT_EQ(UninstallKeys(1, nullptr), 0);
    EXPECT_FALSE(KeyExists(TestKey() + "\\K"));
    const std::string in = Line(2, "<InstallKeys> Inicio Funci\xF3n");
    const std::string un = Line(2, "<UninstallKeys> Inicio Funci\xF3n");
    const std::string bad = Line(3, "[ERROR: Incorrect parameters]");
    // These early exits write the opening line and the reason but no closing line, and they make
    // no progress call.
    EXPECT_EQ(Log(), in + Line(3, "[No key data to install]") + in + bad + in + bad + un +
                         Line(3, "[No key data to uninstall]") + un + bad + un + bad);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(RegistryKeysTest, UninstallRemovesListedFieldsOrAllAndEmptyKeysOnly) {
    ASSERT_TRUE(SetValue(TestKey() + "\\Listed", "A", 1, "a"));
    ASSERT_TRUE(SetValue(TestKey() + "\\Listed", "B", 1, "b"));
    ASSERT_TRUE(SetValue(TestKey() + "\\All", "X", 3, "x"));
    ASSERT_TRUE(SetValue(TestKey() + "\\All", "Y", 3, "y"));
    // The three records take three routes: named fields are deleted one by one, a record without
    // fields means all values of the key, and a key that doesn't exist counts as done. The name a
    // removes A, since value names ignore case, and a listed field that is missing is passed over
    // as success.
    const KeyData keys[] = {
        Key(FullPath("Listed"), {{"a", 1, ""}, {"Missing", 1, ""}}),
        Key(FullPath("All")),
        Key(FullPath("Gone")),
    };
    ASSERT_EQ(UninstallKeys(3, keys), 1);
    EXPECT_FALSE(GetValue(TestKey() + "\\Listed", "A").has_value());
    // B was not listed, so it stays, and because of it the key stays too: a key is removed when it
    // has neither values nor subkeys left.
    EXPECT_TRUE(GetValue(TestKey() + "\\Listed", "B").has_value());
    EXPECT_FALSE(KeyExists(TestKey() + "\\All"));
    EXPECT_TRUE(KeyExists(TestKey())) << "the parent stays";
    const std::string path = FullPath();
    // When all fields go, the names are collected first and deleted from the last to the first,
    // hence Y before X. Deleting while counting upwards would shift the values still to come.
    EXPECT_EQ(Log(),
              Line(2, "<UninstallKeys> Inicio Funci\xF3n") +
                  Line(3, "[Deleting KEY=" + path + "\\Listed]") + Line(4, "Opening key.") +
                  "[OK]" + Line(4, "Deleting fields got from ini...") +
                  Line(5, "[Deleting field: a]") + "[OK]" + Line(5, "[Deleting field: Missing]") +
                  "[Field doesn\xB4t exists][OK]" + Line(4, "Finished deleting fields from ini") +
                  Line(4, "<IsRegKeyEmpty> Getting number of fields and subkeys from key. ") +
                  "Key is not empty. Number of Subkeys=0 ; Number of Values=1. [OK]" +
                  Line(3, "[Finished Deleting KEY]") + Line(3, "[Deleting KEY=" + path + "\\All]") +
                  Line(4, "Opening key.") + "[OK]" + Line(4, "Deleting all fields from key...") +
                  Line(5, "[<DeleteAllFieldsFromKey> Inicio funci\xF3n. ]") +
                  Line(6, "[Getting the names of the fields]") +
                  "[All fields names from key have been got. ][OK]" + Line(6, "[Deleting fields]") +
                  Line(7, "[Deleting field: Y]") + "[OK]" + Line(7, "[Deleting field: X]") +
                  "[OK]" + Line(6, "[Deleting fields finished]") +
                  Line(5, "[<DeleteAllFieldsFromKey> Fin funci\xF3n. ]") +
                  Line(4, "Deleted successfully all fields from key[OK]") +
                  Line(4, "<IsRegKeyEmpty> Getting number of fields and subkeys from key. ") +
                  "Key is empty. [OK]" + Line(4, "Deleting key. ") + "[OK]" +
                  Line(3, "[Finished Deleting KEY]") +
                  Line(3, "[Deleting KEY=" + path + "\\Gone]") + Line(4, "Opening key.") +
                  "Key doesn\xB4t exists. [OK]" + Line(3, "[Finished Deleting KEY]") +
                  Line(2, "<UninstallKeys> Fin Funci\xF3n"));
    // A key that was already gone is reported too, so the progress reaches the number of records.
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2].text, "Deleting registry key: Operation 3/10.\n");
}

TEST_F(RegistryKeysTest, UninstallKeepsKeysWithSubkeysAndHandlesRepeats) {
    ASSERT_TRUE(SetValue(TestKey() + "\\Parent", "v", 1, "x"));
    ASSERT_TRUE(CreateKey(TestKey() + "\\Parent\\Child"));
    ASSERT_TRUE(SetValue(TestKey() + "\\Twice", "v", 1, "x"));
    // The second Twice record finds its key already removed by the first. That must not turn the
    // result into a failure, even though the record lists a field.
    const KeyData keys[] = {Key(FullPath("Parent")), Key(FullPath("Twice")),
                            Key(FullPath("Twice"), {{"v", 1, ""}})};
    EXPECT_EQ(UninstallKeys(3, keys), 1);
    EXPECT_TRUE(KeyExists(TestKey() + "\\Parent\\Child"));
    // Emptying the key and removing it are separate steps: the values of Parent are deleted
    // although the child then keeps the key itself in place.
    EXPECT_FALSE(GetValue(TestKey() + "\\Parent", "v").has_value());
    EXPECT_FALSE(KeyExists(TestKey() + "\\Twice"));
    const std::string log = Log();
    EXPECT_NE(log.find("Key is not empty. Number of Subkeys=1 ; Number of Values=0. [OK]" +
                       Line(3, "[Finished Deleting KEY]")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(Line(3, "[Deleting KEY=" + FullPath("Twice") + "]") +
                       Line(4, "Opening key.") + "Key doesn\xB4t exists. [OK]"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(RegistryKeysTest, UninstallFailuresAndWhatIsPassedOver) {
    struct Row {
        const char* what;
        const char* op;  // fault, or null
        DWORD error;
        const char* pattern;
        bool withField;
        int32_t result;
        std::string message;
    };
    // The result is 0 where values could not be listed or deleted. A key that can't be opened,
    // counted or removed leaves a log entry and the result stays 1. Error 5 on removing the key is
    // logged as a key that is not empty, and code 2 while counting means the key is gone, yet its
    // removal is still attempted. 536870913 is 0x20000001 in decimal.
    const Row rows[] = {
        {"key that cannot be opened", "RegOpenKeyExA", 5, "*\\K", false, 1,
         "Opening key.[Key couldn\xB4t be opened. Error Code=5]"},
        {"listed field that cannot be deleted", "RegDeleteValueA", 5, "v", true, 0,
         "[Deleting field: v][Error Code=5. Field couldn\xB4t be deleted]"},
        {"value names that cannot be listed", "RegEnumValueA", 1010, "0", false, 0,
         "[Getting the names of the fields][Couldn\xB4t get field name. Error Code=1010]"},
        {"value that cannot be deleted", "RegDeleteValueA", 5, "v", false, 0,
         "[Deleting field: v][Field couldn\xB4t be deleted. Error Code=5]"},
        {"key that cannot be deleted", "RegDeleteKeyA", 5, "*\\K", false, 1,
         "Deleting key. Key couldn\xB4t be delete. Key is not empty. [OK]"},
        {"key deleted with another error", "RegDeleteKeyA", 1018, "*\\K", false, 1,
         "Deleting key. [Key couldn\xB4t be delete. Error Code=1018]"},
        {"key that cannot be counted", "RegQueryInfoKeyA", 1018, "", false, 1,
         "[Couldn\xB4t get number of fields and subkeys from key. Error Code=1018. Key "
         "deleted..][OK]"},
        {"key reported gone when counted", "RegQueryInfoKeyA", 2, "", false, 1,
         "Key doesn\xB4t exists[OK]Deleting key. [OK]"},
        {"error without a system text", "RegQueryInfoKeyA", 0x20000001, "", false, 1,
         "[Couldn\xB4t get number of fields and subkeys from key. Error Code=536870913.][OK]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Some rows delete the key and others leave it, so it is set up again for each.
        ASSERT_TRUE(SetValue(TestKey() + "\\K", "v", 1, "x"));
        faults().Clear();
        faults().Fail(r.op, r.error, r.pattern);
        StartLog();
        g_calls.clear();
        // The second record lies beyond the count of 1 passed below. If it were read, it would add
        // a progress call and a failure.
        const KeyData keys[] = {
            r.withField ? Key(FullPath("K"), {{"v", 1, ""}}) : Key(FullPath("K")),
            Key("HKLM\\Bad")};
        EXPECT_EQ(UninstallKeys(1, keys), r.result);
        // The faults have to go before the next row begins, because that row's SetValue runs ahead
        // of its own Clear.
        faults().Clear();
        std::string log = Log();
        // Compare without line starts: the messages span timestamped lines.
        for (const char* mark : {"\r\n[TIME] "}) {
            for (size_t at; (at = log.find(mark)) != std::string::npos;) {
                log.erase(at, std::strlen(mark));
            }
        }
        for (size_t at; (at = log.find_first_of("\t\xB7")) != std::string::npos;) {
            log.erase(at, 1);
        }
        EXPECT_NE(log.find(r.message), std::string::npos) << log;
        EXPECT_EQ(g_calls.size(), 1u);
    }
    // A path that cannot be split fails the step, and the next record is
    // still processed.
    ASSERT_TRUE(SetValue(TestKey() + "\\K", "v", 1, "x"));
    StartLog();
    // The bad record comes first on purpose: the result must stay 0 although the record after it
    // succeeds, and that second key must really be removed.
    const KeyData keys[] = {Key("HKLM\\Bad"), Key(FullPath("K"))};
    EXPECT_EQ(UninstallKeys(2, keys), 0);
    EXPECT_FALSE(KeyExists(TestKey() + "\\K"));
    EXPECT_NE(Log().find(Line(3, "[Deleting KEY=HKLM\\Bad]") +
                         Line(4,
                              "[ERROR. KEY=HKLM\\Bad: Couldn\xB4t get root and subkey from key "
                              "path]") +
                         Line(3, "[Finished Deleting KEY]")),
              std::string::npos);
}

TEST_F(RegistryKeysTest, DeleteAllFieldsTakesAnyNumberOfValuesAndLongNames) {
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) {
        // Every second name is 158 characters long, 8 plus 150, the others 8. The numbers start at
        // 100 so that the names have equal digits and sort in the order they were made.
        names.push_back("value" + std::to_string(100 + i) + std::string(i % 2 ? 150 : 0, 'n'));
        ASSERT_TRUE(SetValue(TestKey(), names.back().c_str(), 3, "x"));
    }
    os::HKEY k;
    ASSERT_EQ(os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, TestKey().c_str(),
                                           os::kKeyAllAccess, &k),
              0u);
    EXPECT_EQ(DeleteAllFieldsFromKey(k), 1);
    EXPECT_EQ(IsRegKeyEmpty(k), 1);
    // Calling it again on the emptied key is a success, not an error; the log then says that there
    // were no fields.
    EXPECT_EQ(DeleteAllFieldsFromKey(k), 1);
    os::Registry().RegCloseKey(k);
    const std::string log = Log();
    // With 25 values the deletion runs from names[24] down to names[0], after which the closing
    // line follows at once.
    EXPECT_NE(log.find(Line(7, "[Deleting field: " + names[24] + "]") + "[OK]" +
                       Line(7, "[Deleting field: " + names[23] + "]")),
              std::string::npos);
    EXPECT_NE(log.find(Line(7, "[Deleting field: " + names[0] + "]") + "[OK]" +
                       Line(6, "[Deleting fields finished]")),
              std::string::npos);
    EXPECT_NE(log.find(Line(6, "[Getting the names of the fields]") +
                       "[There were not fields in key. ][OK]" +
                       Line(5, "[<DeleteAllFieldsFromKey> Fin funci\xF3n. ]")),
              std::string::npos)
        << "the second call finds nothing";
}

TEST_F(RegistryKeysTest, RootAndSubkeyFromKeyPath) {
    struct Row {
        const char* path;
        int32_t result;
        os::HKEY root;
        std::string subkey;
    };
    const std::string longSub(300, 's');
    // Root names must match in full and in their exact case, and something has to follow the
    // backslash. The rest is taken over as it stands, including a backslash at its end. On failure
    // the root is still null and the subkey empty, as they were set before the call.
    const Row rows[] = {
        {"HKEY_CLASSES_ROOT\\A", 1, os::kHkeyClassesRoot, "A"},
        {"HKEY_CURRENT_CONFIG\\A", 1, os::kHkeyCurrentConfig, "A"},
        {"HKEY_CURRENT_USER\\A", 1, os::kHkeyCurrentUser, "A"},
        {"HKEY_DYN_DATA\\A", 1, os::kHkeyDynData, "A"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik", 1, os::kHkeyLocalMachine,
         "SOFTWARE\\Kellmar\\Zorvik"},
        {"HKEY_PERFORMANCE_DATA\\A", 1, os::kHkeyPerformanceData, "A"},
        {"HKEY_USERS\\A\\", 1, os::kHkeyUsers, "A\\"},
        {"HKLM\\A", 0, nullptr, ""},
        {"hkey_local_machine\\A", 0, nullptr, ""},
        {"HKEY_LOCAL_MACHINE", 0, nullptr, ""},
        {"HKEY_LOCAL_MACHINE\\", 0, nullptr, ""},
        {"\\A", 0, nullptr, ""},
        {"", 0, nullptr, ""},
    };
    for (const Row& r : rows) {
        os::HKEY root = nullptr;
        char subkey[kSubkeyBufferSize] = "";
        EXPECT_EQ(GetRootAndSubkeyFromKeyPath(r.path, &root, subkey), r.result) << r.path;
        EXPECT_EQ(root, r.root) << r.path;
        EXPECT_EQ(subkey, r.subkey) << r.path;
    }
    os::HKEY root = nullptr;
    // Eight spare bytes filled with # stand behind the size the function assumes. The 300
    // characters are cut to one less than that size, the call still returns 1, and the first spare
    // byte must be unchanged.
    char subkey[kSubkeyBufferSize + 8];
    std::memset(subkey, '#', sizeof subkey);
    EXPECT_EQ(GetRootAndSubkeyFromKeyPath(("HKEY_USERS\\" + longSub).c_str(), &root, subkey), 1);
    EXPECT_EQ(std::string(subkey), longSub.substr(0, kSubkeyBufferSize - 1));
    EXPECT_EQ(subkey[kSubkeyBufferSize], '#');
    EXPECT_EQ(GetRootAndSubkeyFromKeyPath(nullptr, &root, subkey), 0);
    EXPECT_EQ(GetRootAndSubkeyFromKeyPath("HKEY_USERS\\A", nullptr, subkey), 0);
    EXPECT_EQ(GetRootAndSubkeyFromKeyPath("HKEY_USERS\\A", &root, nullptr), 0);
}

TEST_F(RegistryKeysTest, ValueEmptinessAndReadingWholeValuesOnly) {
    const std::string key = TestKey();
    ASSERT_TRUE(SetValue(key, "EmptySz", 1, ""));
    ASSERT_TRUE(SetValue(key, "Terminator", 1, std::string(1, '\0')));
    ASSERT_TRUE(SetValue(key, "Sz", 1, "abc"));
    ASSERT_TRUE(SetValue(key, "EmptyBin", 3, ""));
    ASSERT_TRUE(SetValue(key, "Bin", 3, "x"));
    ASSERT_TRUE(SetValue(key, "LongSz", 1, std::string(300, 'p')));
    ASSERT_TRUE(SetValue(key, "Multi", 7, B("a\0\0", 3)));
    struct Row {
        const char* name;
        int32_t empty;
        int32_t read;
        uint32_t type;
        uint32_t size;
        std::string data;
    };
    // A result of 1 means that the key could be read, not that the value exists: Missing also
    // gives 1, with type 0 and size 0. A string holding nothing but its terminator counts as
    // empty. One NUL at the end is left out of the size, so the three bytes of Multi are returned
    // as 2.
    const Row rows[] = {
        {"EmptySz", 1, 1, 1, 0, ""},
        {"Terminator", 1, 1, 1, 0, ""},
        {"Sz", 0, 1, 1, 3, "abc"},
        {"EmptyBin", 1, 1, 3, 0, ""},
        {"Bin", 0, 1, 3, 1, "x"},
        // Larger than the buffer: the type, but no size and no data.
        {"LongSz", 0, 1, 1, 0, ""},
        {"Multi", 0, 1, 7, 2, B("a\0", 2)},
        {"Missing", 0, 1, 0, 0, ""},
    };
    const std::string path = FullPath();
    for (const Row& r : rows) {
        EXPECT_EQ(IsRegValueEmpty(path.c_str(), r.name), r.empty) << r.name;
        uint8_t data[255];
        std::memset(data, '#', sizeof data);
        // The size works both ways, the buffer's room on entry and the length on return, so it has
        // to be set again for each call.
        uint32_t size = sizeof data;
        uint32_t type = 0;
        EXPECT_EQ(ReadRegValue(path.c_str(), r.name, data, &size, &type), r.read) << r.name;
        EXPECT_EQ(type, r.type) << r.name;
        EXPECT_EQ(size, r.size) << r.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), r.size), r.data) << r.name;
        // Picks the rows that report no data although the value isn't empty, LongSz and Missing.
        // Their first byte must be 0 and not the # filled in before, so a caller that treats the
        // buffer as text sees an empty string.
        if (r.read == 1 && r.size == 0 && r.data.empty() && r.empty == 0) {
            EXPECT_EQ(data[0], 0) << r.name << ": not read, so nothing to take for data";
        }
    }
    EXPECT_EQ(Log(), "") << "nothing here is worth a log line";

    // Keys that cannot be reached.
    StartLog();
    uint8_t data[8];
    uint32_t size = sizeof data, type = 0;
    const std::string missing = FullPath("Missing");
    // A key that doesn't exist gives 0 without a log line, which is why the expected log begins
    // with the path that can't be split.
    EXPECT_EQ(IsRegValueEmpty(missing.c_str(), "v"), 0);
    EXPECT_EQ(ReadRegValue(missing.c_str(), "v", data, &size, &type), 0);
    EXPECT_EQ(IsRegValueEmpty("HKLM\\X", "v"), 0);
    EXPECT_EQ(ReadRegValue(path.c_str(), "", data, &size, &type), 0);
    EXPECT_EQ(ReadRegValue(path.c_str(), "Sz", data, nullptr, &type), 0);
    faults().Fail("RegOpenKeyExA", 5);
    EXPECT_EQ(IsRegValueEmpty(path.c_str(), "Sz"), 0);
    faults().Clear();
    faults().Fail("RegQueryValueExA", 1018);
    EXPECT_EQ(IsRegValueEmpty(path.c_str(), "Sz"), 0);
    size = sizeof data;
    // When the query itself fails the result is still 1, with size 0 and a log line. Failing to
    // reach the key is what gives 0.
    EXPECT_EQ(ReadRegValue(path.c_str(), "Sz", data, &size, &type), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(
        Log(),
        Line(4, "[ERROR. Couldn\xB4t get root and subkey from key path: HKLM\\X]") +
            Line(4, "[Incorrect parameters]") + Line(4, "[Incorrect parameters]") +
            Line(4, "[ERROR = 5. Key couldn\xB4t be opened. " + path + "]") +
            Line(4, "[ERROR=1018. Couldn\xB4t get the value of the field. " + path + "//Sz]") +
            Line(4, "[ERROR=1018. Couldn\xB4t get the value of the field. " + path + "//Sz]"));
}

// Strings stored without their terminator, as this engine writes its own:
// the count given to the system leaves the terminator out and a byte other
// than NUL follows, so nothing is added to it.
TEST_F(RegistryKeysTest, UnterminatedStringsReadWholeOnlyWithRoomForTheTerminator) {
    const std::string key = TestKey();
    // Takes the bytes by value because it appends an X, and counts them before doing so. The X is
    // the byte the system sees just behind the data. The assertion can stand here because the
    // lambda returns nothing; it ends the lambda, not the test.
    auto setRaw = [&](const char* name, DWORD type, std::string bytes) {
        os::HKEY k = nullptr;
        ASSERT_EQ(os::Registry().RegCreateKeyExA(os::kHkeyLocalMachine, key.c_str(),
                                                 os::kKeyAllAccess, &k, nullptr),
                  0u);
        const DWORD size = static_cast<DWORD>(bytes.size());
        bytes += 'X';
        EXPECT_EQ(os::Registry().RegSetValueExA(
                      k, name, type, reinterpret_cast<const os::BYTE*>(bytes.data()), size),
                  0u);
        os::Registry().RegCloseKey(k);
    };
    setRaw("Abc", os::kRegSz, "abc");
    setRaw("Expand", os::kRegExpandSz, "%x%");
    // The reader's buffer has 255 bytes. This value would fill it to the last one, while the 254
    // bytes of Fits leave one for the NUL.
    setRaw("Fill", os::kRegSz, std::string(255, 'f'));
    setRaw("Fits", os::kRegSz, std::string(254, 'g'));
    setRaw("Multi", os::kRegMultiSz, B("a\0b", 3));
    struct Row {
        const char* name;
        uint32_t size;
        std::string text;
    };
    const Row rows[] = {
        {"Abc", 3, "abc"},
        {"Expand", 3, "%x%"},
        // Fills the buffer with no room for a terminator: not read whole.
        {"Fill", 0, ""},
        {"Fits", 254, std::string(254, 'g')},
        {"Multi", 3, B("a\0b", 3)},
    };
    const std::string path = FullPath();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint8_t data[255];
        std::memset(data, '#', sizeof data);
        uint32_t size = sizeof data;
        uint32_t type = 0;
        EXPECT_EQ(ReadRegValue(path.c_str(), r.name, data, &size, &type), 1);
        // Has to stop the test on a mismatch, since the size is used as an index below and 255
        // would lie outside the array.
        ASSERT_EQ(size, r.size);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), r.text);
        // The stored bytes have no terminator, so this NUL must come from the reader. For Fill,
        // with size 0, it means that the buffer begins with a NUL.
        EXPECT_EQ(data[size], 0) << "the text is terminated";
    }
}

}  // namespace
}  // namespace zor::test
