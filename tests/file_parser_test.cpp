// File sections: one record per line, INF pairs and the component id.
#include <cstring>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "files/file_parser.h"
#include "support/test_env.h"
#include "vars/variables.h"

namespace zor::test {
namespace {

using namespace std::string_literals;

// The fields of a record that a row looks at, as one text.
std::string Describe(const FileData& r) {
    return std::string(r.SourceDir) + "|" + r.SourceName + "|" + r.DestDir + "|" + r.DestName +
           "|" + std::to_string(r.InstallFile) + std::to_string(r.EntryKind) +
           std::to_string(r.HasCustomServiceName) + "|" + r.CustomServiceName + "|" +
           r.ProtocolInf + "|" + r.MiniportInf;
}

class FileParserTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        std::strcpy(zor::Run().SourcePath, "C:\\src\\");
        std::strcpy(zor::Run().DestPath, "C:\\dst\\");
        DefineSetupVariable("Bin", "C:\\bin", 1);
    }
    // Parses text into a zero-filled array of 4 records after one record
    // already there; returns the result and the new records.
    int32_t Parse(const std::string& text, std::vector<std::string>* out, int32_t* count) {
        records_.assign(4, FileData{});
        *count = 1;
        const int32_t n = ExtractFileDataFromSectionData(
            text.data(), static_cast<int32_t>(text.size()), records_.data(), count, 4);
        for (int32_t i = 1; i < *count; ++i) {
            out->push_back(Describe(records_[i]));
        }
        return n;
    }
    std::vector<FileData> records_;
};

TEST_F(FileParserTest, LinesBecomeRecords) {
    struct Row {
        std::string text;
        int32_t result;
        std::vector<std::string> records;
    };
    const std::string src = "C:\\src\\|";
    const Row rows[] = {
        {"agent.exe=agent.exe\0"s, 1, {src + "agent.exe|C:\\dst\\|agent.exe|110|||"}},
        // Relative directories lie below the run's source and destination.
        {"bin\\x.dll=%Bin%x.dll\0"s, 1, {"C:\\src\\bin\\|x.dll|C:\\bin\\|x.dll|110|||"}},
        {"a.exe=sub\\a.exe\0"s, 1, {src + "a.exe|C:\\dst\\sub\\|a.exe|110|||"}},
        {"%SrcPath%a\\b.txt=%InstallPath%c\\d.txt\0"s,
         1,
         {"C:\\src\\a\\|b.txt|C:\\dst\\c\\|d.txt|110|||"}},
        {"DeleteAfterReboot=old.dll\0"s, 1, {src + "DeleteAfterReboot|C:\\dst\\|old.dll|110|||"}},
        // INF pairs: any letter case, any delimiters, any key that begins so.
        {"sourceinf=%SrcPath%p.inf, %SrcPath%m.inf\0"s,
         1,
         {"||C:\\dst\\||120||C:\\src\\p.inf|C:\\src\\m.inf"}},
        {"SourceInf2=\"p.inf\" \"m.inf\"\0"s, 1, {"||C:\\dst\\||120||p.inf|m.inf"}},
        // The component id goes to the INF records of the section; its line
        // and every line after it are not files to copy.
        {"SourceInf=p.inf;m.inf\0CustomServiceName=ms_zor\0a.exe=a.exe\0"s,
         3,
         {"||C:\\dst\\||121|a.exe|p.inf|m.inf", src + "CustomServiceName|||011|||",
          src + "a.exe|||010|||"}},
        {"a.exe=a.exe\0customservicename=ms_zor\0"s,
         2,
         {src + "a.exe|C:\\dst\\|a.exe|110|||", src + "customservicename|||011|||"}},
        // A line without "=" balanced by one with two is processed as it stands.
        {"a=b=c\0d\0"s, 2, {src + "b|C:\\dst\\|c|110|||", "||C:\\dst\\|d|100|||"}},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got;
        int32_t count = 0;
        EXPECT_EQ(Parse(r.text, &got, &count), r.result) << r.text;
        EXPECT_EQ(got, r.records) << r.text;
    }
}

TEST_F(FileParserTest, BadSectionsAreRefusedWithCountUnchanged) {
    const std::string tooLong(261, 'x');
    const std::string rows[] = {
        "=agent.exe\0"s,       // empty key
        "agent.exe=\0"s,       // empty destination
        "a=%Undefined%a\0"s,   // undefined variable
        "a=%InstallPath\0"s,   // unterminated reference
        "a=1\0noequals\0"s,    // counts disagree
        "a=b=c\0"s,            // counts disagree
        "a=a\0b=b"s,           // not ended by a terminator
        "SourceInf=p.inf\0"s,  // one INF
        "SourceInf=a.inf,b.inf,c.inf\0"s,
        "SourceInf=%Nope%a.inf,b.inf\0"s,
        tooLong + "=a\0"s,        // longer than a path
        "a=a\0b=b\0c=c\0d=d\0"s,  // more lines than the array has room for
    };
    for (const std::string& text : rows) {
        std::vector<std::string> got;
        int32_t count = 0;
        EXPECT_EQ(Parse(text, &got, &count), -1) << text;
        EXPECT_EQ(count, 1) << text;
    }
    int32_t count = 0;
    EXPECT_EQ(ExtractFileDataFromSectionData("", 0, nullptr, &count, 0), 0);
    EXPECT_EQ(ExtractFileDataFromSectionData("a=a", -1, records_.data(), &count, 4), -1);
    count = -1;
    EXPECT_EQ(ExtractFileDataFromSectionData("a=a", 4, records_.data(), &count, 4), -1);
}

TEST_F(FileParserTest, UninstallWithoutSourcePathLeavesSourceDirEmpty) {
    zor::Run().SourcePath[0] = '\0';
    std::vector<std::string> got;
    int32_t count = 0;
    EXPECT_EQ(Parse("agent.exe=agent.exe\0"s, &got, &count), 1);
    EXPECT_EQ(got, std::vector<std::string>{"|agent.exe|C:\\dst\\|agent.exe|110|||"});
}

TEST_F(FileParserTest, InfPathsThatCannotBeSplitAreLogged) {
    const std::string log = Scratch() + "ZORSetup.log";
    OpenLog(log);
    char protocol[261], miniport[261];
    EXPECT_EQ(ExtractInfFullPathsFromString("only.inf", protocol, miniport), 0);
    EXPECT_EQ(ExtractInfFullPathsFromString("%Nope%a.inf b.inf", protocol, miniport), 0);
    EXPECT_EQ(ExtractInfFullPathsFromString("%SrcPath%a.inf b.inf", protocol, miniport), 1);
    EXPECT_STREQ(protocol, "C:\\src\\a.inf");
    EXPECT_STREQ(miniport, "b.inf");
    CloseLog();
    EXPECT_EQ(MaskTimes(machine().ReadFile(log).value_or("")),
              "\r\n[TIME] \t\t\t\t\t\t\xB7[<ExtractInfFullPathsFromString>ERROR: Can't extract Inf "
              "paths from only.inf]"
              "\r\n[TIME] \t\t\t\t\t\t\xB7[<ExtractInfFullPathsFromString>ERROR: Can't get file "
              "path/name from %Nope%a.inf]");
}

TEST_F(FileParserTest, TokensAreMaximalRunsOutsideTheDelimiters) {
    struct Row {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Row rows[] = {
        {"a,b", {"a", "b"}}, {",,a;; :b\"", {"a", "b"}}, {"", {}}, {",;: \"", {}}, {"one", {"one"}},
    };
    for (const Row& r : rows) {
        std::vector<std::string> tokens;
        EXPECT_EQ(MyTokenize(r.text, &tokens, ",: ;\""), 1);
        EXPECT_EQ(tokens, r.tokens) << r.text;
    }
}

}  // namespace
}  // namespace zor::test
