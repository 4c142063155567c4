// Service tags and the start order lists of load-order groups, on both
// backends. The real registry has no GroupOrderList key of its own under
// Wine: the tests create it, and their group values, and remove them again.
#include <cstring>
#include <string>
#include <vector>

#include "services/group_order.h"
#include "support/registry_fixture.h"

namespace zor::test {
namespace {

using os::DWORD;

// Checks the group order functions on registry values written by hand: a list is a row of 32-bit
// words, first the count and then the tags in order. The list tests use a group value named after
// the running test: they write it with SetList, restart the log, call the function, and compare
// the value read back by List and the logged text. SetUp opens or creates the list key, and
// TearDown deletes it only if SetUp created it and nothing is left in it. GetServiceTagID is
// checked in the same way on a service key made for the test.
const std::string kListKey = "System\\CurrentControlSet\\Control\\GroupOrderList";
const std::string kServiceKey = "System\\CurrentControlSet\\Services\\ZORSetTestTagService";

class GroupOrderTest : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        group_ = std::string("ZORSetTest ") + info->name();
        os::HKEY k;
        DWORD disposition = 0;
        ASSERT_EQ(os::Registry().RegCreateKeyExA(os::kHkeyLocalMachine, kListKey.c_str(),
                                                 os::kKeyAllAccess, &k, &disposition),
                  0u);
        // On Windows the key normally exists and must survive the tests; the disposition is the
        // one sign of who made it.
        createdListKey_ = disposition == os::kRegCreatedNewKey;
        os::Registry().RegDeleteValueA(k, group_.c_str());
        os::Registry().RegCloseKey(k);
        StartLog();
    }
    void TearDown() override {
        // An injected registry fault could also hit the calls below and leave the value behind.
        faults().Clear();
        os::HKEY k;
        if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, kListKey.c_str(), os::kKeyAllAccess,
                                         &k) == 0) {
            os::Registry().RegDeleteValueA(k, group_.c_str());
            // Starting at 1 keeps the key if the query fails and writes nothing.
            DWORD subKeys = 1, values = 1;
            os::Registry().RegQueryInfoKeyA(k, &subKeys, &values);
            os::Registry().RegCloseKey(k);
            if (createdListKey_ && subKeys == 0 && values == 0) {
                os::Registry().RegDeleteKeyA(os::kHkeyLocalMachine, kListKey.c_str());
            }
        }
        machine().RemoveRegistryTree(os::kHkeyLocalMachine, kServiceKey);
        RegistryTest::TearDown();
    }
    // Type 3 is REG_BINARY; the bytes are taken as given, so a test can store a list of a wrong
    // size.
    bool SetList(const std::string& bytes) { return SetValue(kListKey, group_.c_str(), 3, bytes); }
    std::optional<Value> List() { return GetValue(kListKey, group_.c_str()); }
    // The log without its line starts, for finding one message.
    std::string Messages() {
        std::string log = Log();
        const std::string start = Line(6, "");
        // Replacing each line start by a bar lets several messages be compared as one string, with
        // the bars showing where each begins.
        for (size_t at; (at = log.find(start)) != std::string::npos;) {
            log.replace(at, start.size(), "|");
        }
        return log;
    }
    std::string Path() const { return "HKLM\\" + kListKey + "\\" + group_; }

    std::string group_;
    bool createdListKey_ = false;
};

TEST_F(GroupOrderTest, InsertPlacesTheTagAfterOrBeforeItsAnchor) {
    struct Row {
        uint32_t anchor;
        uint32_t tag;
        uint32_t position;
        std::vector<uint32_t> before;
        std::vector<uint32_t> after;  // empty: the list stays as it was
        const char* message;          // logged, or null for none
    };
    const std::vector<uint32_t> list = {3, 7, 9, 4};
    // In {3, 7, 9, 4} the 3 is the count and 7, 9 and 4 are the tags. Tag 5 after anchor 9 gives
    // {4, 7, 9, 5, 4}: the count goes up by one and the 5 stands behind the 9. With the unknown
    // anchor 8 it goes to the end. {9, 7} shows that the count is raised from what it said, to 10,
    // and not worked out from the length.
    const Row rows[] = {
        {9, 5, kTagAfter, list, {4, 7, 9, 5, 4}, nullptr},
        {7, 5, kTagBefore, list, {4, 5, 7, 9, 4}, nullptr},
        {4, 5, kTagBefore, list, {4, 7, 9, 5, 4}, nullptr},
        {4, 5, 3, list, {4, 7, 9, 4, 5}, nullptr},  // any other position means after
        {8, 5, kTagAfter, list, {4, 7, 9, 4, 5}, "not found"},
        {4, 9, kTagAfter, list, {}, "already exists"},
        {4, 7, kTagBefore, list, {}, "already exists"},
        // Only the tags before the anchor are looked at: one that stands
        // after it goes in again.
        {7, 4, kTagAfter, list, {4, 7, 4, 9, 4}, nullptr},
        {7, 9, kTagAfter, list, {4, 7, 9, 9, 4}, nullptr},
        {1, 5, kTagAfter, {0}, {1, 5}, "not found"},
        // The count follows the change whatever it said before.
        {7, 5, kTagAfter, {9, 7}, {10, 7, 5}, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "anchor " << r.anchor << " tag " << r.tag);
        ASSERT_TRUE(SetList(Words(r.before)));
        StartLog();
        // The result is 1 also when the anchor is missing or the tag is already there; the log
        // tells these cases apart.
        EXPECT_EQ(InsertAfterTagInGroupOrderList(group_.c_str(), r.anchor, r.tag, r.position), 1);
        EXPECT_EQ(List(), (Value{3, Words(r.after.empty() ? r.before : r.after)}));
        const std::string log = Log();
        if (r.message && std::string(r.message) == "not found") {
            EXPECT_EQ(log, Line(6, "[<InsertAfterTagInGroupOrderList>ERROR: Tag " +
                                       std::to_string(r.anchor) + " not found in reg entry " +
                                       Path() + "].Appending new tag at the end."));
        } else if (r.message) {
            EXPECT_EQ(log, Line(6, "[<InsertAfterTagInGroupOrderList> The tag to insert (" +
                                       std::to_string(r.tag) + ") already exists into the group " +
                                       group_ + "]."));
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(GroupOrderTest, RemoveTakesOutTheFirstCopy) {
    struct Row {
        uint32_t tag;
        std::vector<uint32_t> before;
        std::vector<uint32_t> after;
        bool found;
    };
    // Taking tag 4 from {4, 7, 4, 9, 4} passes over word 0, removes the 4 in word 2 and keeps the
    // one at the end, which leaves {3, 7, 9, 4}.
    const Row rows[] = {
        {9, {3, 7, 9, 4}, {2, 7, 4}, true},
        {7, {3, 7, 9, 4}, {2, 9, 4}, true},
        {4, {3, 7, 9, 4}, {2, 7, 9}, true},
        {4, {4, 7, 4, 9, 4}, {3, 7, 9, 4}, true},
        {8, {3, 7, 9, 4}, {3, 7, 9, 4}, false},
        {3, {3}, {3}, false},  // word 0 is the count, not a tag
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        ASSERT_TRUE(SetList(Words(r.before)));
        StartLog();
        // A tag that is not found is logged but still counts as success, and the list stays as it
        // was.
        EXPECT_EQ(RemoveTagFromGroupOrderList(group_.c_str(), r.tag), 1);
        EXPECT_EQ(List(), (Value{3, Words(r.after)}));
        EXPECT_EQ(Log(), r.found ? std::string()
                                 : Line(6, "[<RemoveTagFromGroupOrderList>ERROR: Tag " +
                                               std::to_string(r.tag) + " not found in reg entry " +
                                               Path() + "]."));
    }
}

TEST_F(GroupOrderTest, ListsThatCannotBeReadOrWritten) {
    struct Row {
        const char* what;
        std::optional<std::string> value;  // nullopt: no value for the group
        const char* fault;
        DWORD error;
        std::string message;  // after "[<function>ERROR: "
    };
    const std::string read = "RegQueryValueEx has failed trying to read " + Path() + " reg. entry]";
    // The row without a value must come first: nothing deletes the value between rows, and the
    // later rows store one. Ten bytes fail because 10 is no multiple of 4. LastError is 0 in the
    // two size rows, where the query itself did not fail.
    const Row rows[] = {
        {"no list", std::nullopt, nullptr, 0, read + ". LastError=2"},
        {"10 bytes", std::string(10, '\1'), nullptr, 0,
         "Incorrect size returned by RegQueryValueEx. It's not multiple of sizeof(DWORD).]. "
         "LastError=0"},
        {"empty", std::string(), nullptr, 0,
         "RegQueryValueEx has returned zero as required size to read " + Path() +
             " reg. entry]. LastError=0"},
        {"key not opened", Words({1, 7}), "RegOpenKeyA", 2,
         "RegOpenKey has failed trying to access to HKLM\\" + kListKey + "]. LastError=2"},
        {"not written", Words({1, 7}), "RegSetValueExA", 5,
         "RegQueryValueEx has failed trying to write " + Path() + " reg. entry]. LastError=5"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.value) {
            ASSERT_TRUE(SetList(*r.value));
        }
        if (r.fault) {
            // Set after SetList, since the RegSetValueExA fault could otherwise stop the test's
            // own write.
            faults().Fail(r.fault, r.error);
        }
        StartLog();
        EXPECT_EQ(InsertAfterTagInGroupOrderList(group_.c_str(), 7, 5, kTagAfter), 0);
        EXPECT_EQ(RemoveTagFromGroupOrderList(group_.c_str(), 7), 0);
        faults().Clear();
        // The faults are cleared by now, so this reads the real value: a failed call leaves it
        // unchanged, or absent if there was none.
        EXPECT_EQ(List(), r.value ? std::optional<Value>(Value{3, *r.value}) : std::nullopt);
        EXPECT_EQ(Messages(), "|[<InsertAfterTagInGroupOrderList>ERROR: " + r.message +
                                  "|[<RemoveTagFromGroupOrderList>ERROR: " + r.message);
    }
    StartLog();
    EXPECT_EQ(InsertAfterTagInGroupOrderList(nullptr, 7, 5, kTagAfter), 0);
    // Position 0 is refused, although the insert test shows 3 being taken as after.
    EXPECT_EQ(InsertAfterTagInGroupOrderList(group_.c_str(), 7, 5, 0), 0);
    EXPECT_EQ(RemoveTagFromGroupOrderList(nullptr, 7), 0);
    EXPECT_EQ(Messages(),
              "|[<InsertAfterTagInGroupOrderList> Invalid parameters.]"
              "|[<InsertAfterTagInGroupOrderList> Invalid parameters.]"
              "|[<RemoveTagFromGroupOrderList> Group name string is NULL.]");
}

TEST_F(GroupOrderTest, ServiceTag) {
    const std::string path = "HKLM\\" + kServiceKey;
    struct Row {
        const char* what;
        std::optional<std::string> tag;  // bytes of the Tag value; nullopt: no service key
        int32_t result;
        uint32_t value;
        std::string message;
    };
    // The explicit length 4 keeps the zero bytes, which would otherwise end the literal at the 9.
    // Two words are eight bytes, more than the one tag word has room for, hence error 234,
    // ERROR_MORE_DATA.
    const Row rows[] = {
        {"dword", Words({7}), 1, 7, ""},
        {"binary of four bytes", std::string("\x09\0\0\0", 4), 1, 9, ""},
        {"no service", std::nullopt, 0, 0,
         "|[<GetServiceTagID>ERROR: RegOpenKey has failed trying to access to " + path +
             "]. LastError=2"},
        {"no tag", std::string(), 0, 0,
         "|[<GetServiceTagID>ERROR: RegQueryValueEx has failed trying to read " + path +
             "\\Tag entry value]. LastError=2"},
        {"tag too long", Words({1, 2}), 0, 0,
         "|[<GetServiceTagID>ERROR: RegQueryValueEx has failed trying to read " + path +
             "\\Tag entry value]. LastError=234"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts without the key, so a Tag from the row before cannot answer for it.
        ASSERT_TRUE(machine().RemoveRegistryTree(os::kHkeyLocalMachine, kServiceKey));
        if (r.tag) {
            // An empty string means a key without a Tag value; nullopt skips this block and leaves
            // no key at all.
            ASSERT_TRUE(r.tag->empty()
                            ? CreateKey(kServiceKey)
                            : SetValue(kServiceKey, "Tag", r.tag->size() == 4 ? 4 : 3, *r.tag));
        }
        StartLog();
        // Starts at 0, which the failing rows expect to find again.
        uint32_t tag = 0;
        EXPECT_EQ(GetServiceTagID("ZORSetTestTagService", &tag), r.result);
        EXPECT_EQ(tag, r.value);
        EXPECT_EQ(Messages(), r.message);
    }
    StartLog();
    uint32_t tag = 0;
    EXPECT_EQ(GetServiceTagID(nullptr, &tag), 0);
    EXPECT_EQ(Messages(), "|[<GetServiceTagID> Service name string is NULL.]");
}

}  // namespace
}  // namespace zor::test
