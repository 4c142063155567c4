// Registry sections: KEY lines, their fields, the type names and the lists.
#include <cstring>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "registry/key_parser.h"
#include "support/test_env.h"
#include "vars/variables.h"

namespace zor::test {
namespace {

using namespace std::string_literals;

// path{name:type:value:length,...}
std::string Describe(const KeyData& k) {
    std::string s = std::string(k.keyPath) + "{";
    for (int32_t i = 0; i < k.fieldCount; ++i) {
        const KeyField& f = k.fields[i];
        s += std::string(f.name) + ":" + std::to_string(f.type) + ":" +
             std::string(reinterpret_cast<const char*>(f.value), f.valueLength) + ":" +
             std::to_string(f.valueLength) + (i + 1 < k.fieldCount ? "," : "");
    }
    return s + "}";
}

class KeyParserTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        std::strcpy(zor::Run().DestPath, "C:\\P\\");
    }
    int32_t Parse(const std::string& text, std::vector<std::string>* out, int32_t* count,
                  int32_t capacity = 4) {
        records_.assign(4, KeyData{});
        *count = 1;
        const int32_t n = ExtractKeyDataFromSectionData(
            text.data(), static_cast<int32_t>(text.size()), records_.data(), count, capacity);
        for (int32_t i = 1; i < *count; ++i) {
            out->push_back(Describe(records_[i]));
        }
        return n;
    }
    std::vector<KeyData> records_;
};

TEST_F(KeyParserTest, KeyLinesStartRecordsAndFieldsFollowThem) {
    struct Row {
        std::string text;
        int32_t result;
        std::vector<std::string> keys;
    };
    const std::string longPath(300, 'p');
    const std::string longName(150, 'n');
    const Row rows[] = {
        {"KEY=HKLM\\A\0KEY=HKLM\\B\0x=@REG_SZ@1\0y=@REG_DWORD@25\0z=@REG_BINARY@ab\0"s,
         2,
         {"HKLM\\A{}", "HKLM\\B{x:1:1:1,y:4:25:2,z:3:ab:2}"}},
        {"KEY=K\0Name=@REG_SZ@\0=@REG_SZ@x\0t=@reg_sz@v\0e=@@v\0"s,
         1,
         {"K{Name:1::0,:1:x:1,t:0:v:1,e:0:v:1}"}},
        // The expansion joins the reference's directory and the rest.
        {"KEY=K\0Path=@REG_SZ@%InstallPath%bin\0"s, 1, {"K{Path:1:C:\\P\\bin:8}"}},
        {"KEY=K\0a=@REG_SZ@\"%InstallPath%a.exe\" -x\0b=@REG_SZ@\"%InstallPath%a.exe\"x\0"
         "c=@REG_SZ@\"C:\\a.exe\"\0"s,
         1,
         {"K{a:1:\"C:\\P\\a.exe\" -x:15,b:1:\"C:\\P\\a.exe\":12,c:1:\"C:\\a.exe\":10}"}},
        // A third "@" belongs to the text.
        {"KEY=K\0mail=@REG_SZ@a@b\0"s, 1, {"K{mail:1:a@b:3}"}},
        // Lines that "KEY" does not match exactly are fields.
        {"KEY=K\0key=@REG_SZ@1\0KEY =@REG_SZ@2\0"s, 1, {"K{key:1:1:1,KEY :1:2:1}"}},
        // Every list holds each of its strings NUL-terminated and the
        // closing NUL, whether it ends in ";" or not.
        {"KEY=K\0a=@REG_MULTI_SZ@first;second;\0b=@REG_MULTI_SZ@first;second\0"
         "c=@REG_MULTI_SZ@\0d=@REG_MULTI_SZ@one\0"s,
         1,
         {"K{a:7:first\0second\0\0:14,b:7:first\0second\0\0:14,c:7::0,d:7:one\0\0:5}"s}},
        // Texts longer than their fields are cut to the widths.
        {"KEY=" + longPath + "\0"s + longName + "=@REG_SZ@" + longPath + "\0"s,
         1,
         {std::string(255, 'p') + "{" + std::string(99, 'n') + ":1:" + std::string(255, 'p') +
          ":255}"}},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got;
        int32_t count = 0;
        EXPECT_EQ(Parse(r.text, &got, &count), r.result) << r.text;
        EXPECT_EQ(got, r.keys) << r.text;
    }
}

TEST_F(KeyParserTest, BadSectionsAreRefusedWithCountUnchanged) {
    std::string twentyOne = "KEY=K\0"s;
    for (int i = 0; i < 21; ++i) {
        twentyOne += "f" + std::to_string(i) + "=@REG_SZ@x" + '\0';
    }
    const std::string rows[] = {
        "x=@REG_SZ@1\0KEY=K\0"s,       // a field before the first key
        twentyOne,                     // more than 20 fields
        "KEY=K\0a=b=@REG_SZ@c\0d\0"s,  // uneven "=" that balance
        "KEY=K\0a=@REG_SZ@1=2\0"s,     // uneven "="
        "KEY=K\0noequals\0"s,
        "KEY=K\0a=@REG_SZ\0"s,                       // one "@"
        "KEY=K\0a@x=@REG_SZ@\0"s,                    // "@" in the name
        "KEY=K\0a=@REG_SZ@\"%InstallPath%a.exe\0"s,  // no closing quote
        "KEY=K\0a=@REG_SZ@\"%\"\0"s,                 // nothing but "%" quoted
        "KEY=K\0a=@REG_SZ@%Undefined%x\0"s,
        "KEY=A\0KEY=B\0KEY=C\0KEY=D\0"s,  // more keys than the array has room for
        "KEY=K\0a=@REG_SZ@1"s,            // not ended by a terminator
    };
    for (const std::string& text : rows) {
        std::vector<std::string> got;
        int32_t count = 0;
        EXPECT_EQ(Parse(text, &got, &count), -1) << text;
        EXPECT_EQ(count, 1) << text;
    }
    int32_t count = 0;
    EXPECT_EQ(ExtractKeyDataFromSectionData("", 0, nullptr, &count, 0), 0);
    EXPECT_EQ(ExtractKeyDataFromSectionData("KEY=K", 6, nullptr, &count, 0), -1);
}

TEST_F(KeyParserTest, TypeNamesAreMatchedExactly) {
    const std::pair<const char*, uint32_t> rows[] = {
        {"REG_BINARY", 3},
        {"REG_DWORD", 4},
        {"REG_DWORD_LITTLE_ENDIAN", 4},
        {"REG_DWORD_BIG_ENDIAN", 5},
        {"REG_EXPAND_SZ", 2},
        {"REG_LINK", 6},
        {"REG_MULTI_SZ", 7},
        {"REG_NONE", 0},
        {"REG_RESOURCE_LIST", 8},
        {"REG_SZ", 1},
        {"reg_sz", 0},
        {"REG_SZ ", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(GetRegistryTypeFromName(r.first), r.second) << (r.first ? r.first : "null");
    }
}

TEST_F(KeyParserTest, MultiStringListsAlwaysFitTheirField) {
    struct Row {
        std::string text;
        uint64_t length;
    };
    const Row rows[] = {
        {std::string(300, 'a'), 256},         // cut to 254 characters and two NULs
        {std::string(254, 'a') + ";", 256},   // the list's own terminator fits
        {std::string(253, 'a') + ";b", 255},  // cut to 254 characters, ending in ";"
        {";", 2},
        {";;;", 2},
        {std::string(254, 'a') + ";b", 256},      // no room left for "b"
        {std::string(254, 'a') + ";;;;;b", 256},  // empty elements take no room
    };
    for (const Row& r : rows) {
        uint8_t value[kKeyValueSize + 1];
        std::memset(value, 'X', sizeof value);
        uint64_t length = 0;
        EXPECT_EQ(BuildMultiStringValue(value, r.text.c_str(), &length), 1);
        EXPECT_EQ(length, r.length) << r.text;
        EXPECT_EQ(value[length - 1], 0);
        EXPECT_EQ(value[length - 2], 0);
        EXPECT_EQ(value[kKeyValueSize], 'X') << "wrote past the field";
    }
    // Empty elements are dropped, so that every string stays reachable.
    struct Bytes {
        const char* text;
        std::string bytes;
    };
    const Bytes lists[] = {
        {"a;;b", std::string("a\0b\0\0", 5)}, {";a", std::string("a\0\0", 3)},
        {"a;b;", std::string("a\0b\0\0", 5)}, {";;a;;;bc;;", std::string("a\0bc\0\0", 6)},
        {";", std::string("\0\0", 2)},
    };
    for (const Bytes& l : lists) {
        uint8_t value[kKeyValueSize];
        uint64_t length = 0;
        EXPECT_EQ(BuildMultiStringValue(value, l.text, &length), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(value), length), l.bytes) << l.text;
    }
    uint8_t value[kKeyValueSize] = {7};
    uint64_t length = 9;
    EXPECT_EQ(BuildMultiStringValue(value, "", &length), 0);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(value[0], 7);
}

}  // namespace
}  // namespace zor::test
