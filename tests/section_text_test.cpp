// The helpers every section parser shares: the bounded range copy, the 9x
// comment cut and the name=value lists.
#include <cstring>
#include <string>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "base/section_text.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

using namespace std::string_literals;

class SectionTextTest : public TestEnv {};

// Both ends of the range are inclusive, so 1..3 of "abcdef" gives "bcd". An end past the source is
// clamped, while a negative start, a reversed range or a start at the terminator returns 0 and
// writes nothing.
TEST_F(SectionTextTest, CopyCharRangeCopiesBothEndsAndNeverOverruns) {
    struct Row {
        const char* source;
        int32_t from, to;
        size_t size;
        int32_t result;
        const char* copied;  // nullptr: the destination is untouched
    };
    const Row rows[] = {
        {"abcdef", 1, 3, 16, 1, "bcd"},   {"abcdef", 0, 0, 16, 1, "a"},
        {"abcdef", 4, 99, 16, 1, "ef"},  // stops at the end of the source
        {"abcdef", 0, 5, 4, 1, "abc"},   // cut to the destination
        {"abcdef", 3, 2, 16, 0, nullptr}, {"abcdef", -1, 2, 16, 0, nullptr},
        {"", 0, 0, 16, 0, nullptr},       {nullptr, 0, 0, 16, 0, nullptr},
    };
    for (const Row& r : rows) {
        char out[16];
        // The fill makes every write visible: a refused copy must leave the first X, and a good
        // one the X right behind its terminator. In the row with size 4, "abc" and its terminator
        // use all four bytes, so out[4] is the first byte outside the given size.
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(CopyCharRange(r.source, out, r.from, r.to, r.size), r.result)
            << (r.source ? r.source : "null") << " " << r.from << ".." << r.to;
        if (r.copied) {
            EXPECT_STREQ(out, r.copied);
            EXPECT_EQ(out[std::strlen(r.copied) + 1], 'X');  // nothing past the terminator
        } else {
            EXPECT_EQ(out[0], 'X');
        }
    }
    EXPECT_EQ(CopyCharRange("abc", nullptr, 0, 1, 16), 0);
}

TEST_F(SectionTextTest, The9xFamilyEndsASectionAtItsFirstComment) {
    struct Row {
        int32_t kind;
        // A std::string, because the sections hold embedded terminators that a plain C string
        // would end at.
        std::string text;
        int32_t length;
    };
    const Row rows[] = {
        {kOs98, "a=1\0;c\0b=2\0"s, 4},
        {kOs98, ";c\0a=1\0"s, 0},
        {kOs95, "a=1\0b=2\0"s, 8},
        {kOsMe, "a=1;x\0"s, 6},  // only a line that begins with ";"
        {kOsNt6x64, "a=1\0;c\0b=2\0"s, 11},
        {kOsXp, ";c\0"s, 3},
    };
    for (const Row& r : rows) {
        zor::Run().OsKind = r.kind;
        // The cut is made in place, so each row works on a copy and r.text keeps the original size
        // for the comparison below.
        std::string text = r.text;
        int32_t length = static_cast<int32_t>(text.size());
        EXPECT_EQ(TruncateSectionAtComment(text.data(), &length), 1);
        EXPECT_EQ(length, r.length) << r.kind << " " << r.text;
        // Checked only where something was cut and something is left. In the first row the ";"
        // sits at offset 4 of 11 bytes, so text[4] must now be the terminator.
        if (r.length < static_cast<int32_t>(r.text.size()) && r.length > 0) {
            EXPECT_EQ(text[r.length], '\0');  // the ";" itself is overwritten
        }
    }
    int32_t length = 3;
    EXPECT_EQ(TruncateSectionAtComment(nullptr, &length), 0);
    char text[] = "a";
    EXPECT_EQ(TruncateSectionAtComment(text, nullptr), 0);
}

TEST_F(SectionTextTest, NameValueListsSplitEachLineAtItsEquals) {
    struct Row {
        std::string text;
        int32_t result;
        std::string entries;  // name=value|name=value|...
    };
    // Longer than an entry's fields: the last row expects name and value each clipped to 254
    // characters, and still a result of 1.
    const std::string longName(300, 'n');
    const Row rows[] = {
        {"Agent=1\0Console=0\0"s, 2, "Agent=1|Console=0|"},
        {"a=\0=b\0"s, 2, "a=|=b|"},
        {" x = 1 \0"s, 1, " x = 1 |"},
        // Two "=" on one line and none on another pass the count: names in
        // the order of the "=" signs, each value after its line's last "=".
        {"a=b=c\0d\0"s, 2, "a=c|b=d|"},
        {"a=1\0noequals\0"s, -1, ""},
        {"a=1\0b=2"s, -1, ""},  // not ended by a terminator
        {longName + "=" + longName + '\0', 1,
         std::string(254, 'n') + "=" + std::string(254, 'n') + "|"},
    };
    for (const Row& r : rows) {
        NameValueEntry entries[4] = {};
        // Parsed entries are appended at the index held in count. Starting at 1 leaves entry 0
        // alone, which is why the loop below reads from 1.
        int32_t count = 1;
        EXPECT_EQ(ParseNameValueList(r.text.data(), static_cast<int32_t>(r.text.size()), entries,
                                     &count, 4),
                  r.result)
            << r.text;
        std::string got;
        for (int32_t i = 1; i < count; ++i) {
            got += std::string(entries[i].name) + "=" + entries[i].value + "|";
        }
        EXPECT_EQ(got, r.entries);
        // The count grows by the number of pairs added and stays as it was when the list is
        // refused with -1.
        EXPECT_EQ(count, 1 + (r.result > 0 ? r.result : 0));
    }
}

TEST_F(SectionTextTest, NameValueListsNeverGrowPastTheirEntries) {
    const std::string text = "a=1\0b=2\0c=3\0"s;
    NameValueEntry entries[3] = {};
    int32_t count = 1;
    // Three pairs starting at index 1 would need entries 1 to 3, but the array ends at 2. The list
    // is refused as a whole: not even the first pair is stored.
    EXPECT_EQ(ParseNameValueList(text.data(), 12, entries, &count, 3), -1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(entries[1].name[0], '\0');
    // A length of zero is an empty list, not an error, even without an entry array.
    EXPECT_EQ(ParseNameValueList(text.data(), 0, nullptr, &count, 0), 0);
    EXPECT_EQ(ParseNameValueList(text.data(), -1, entries, &count, 3), -1);
    EXPECT_EQ(ParseNameValueList(nullptr, 12, entries, &count, 3), -1);
}

TEST_F(SectionTextTest, ASectionBufferIsNeverSharedAndALargeOneIsNotKept) {
    {
        SectionBuffer outer;
        SectionBuffer inner;  // a read made while another holds the buffer
        ASSERT_NE(outer.get(), inner.get());
        outer.get()->assign(1024 * 64, 'x');
        inner.get()->assign(16, 'y');
        // Filling the inner buffer must not disturb the text still held in the outer one.
        EXPECT_EQ(outer.get()->front(), 'x');
    }
    SectionBuffer next;
    // The 64 KB buffer above has been given back by now. The next holder must get a small one, so
    // one huge section does not pin its memory.
    EXPECT_LE(next.get()->capacity(), 1024u);
}

}  // namespace
}  // namespace zor::test
