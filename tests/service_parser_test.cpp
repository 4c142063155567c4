// Service sections: one record per section, the image path and the custom
// installer.
#include <cstring>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "services/custom_installer_paths.h"
#include "services/service_parser.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

using namespace std::string_literals;

// Feeds service sections, made of "key=value" entries parted by zero bytes, to
// ExtractServiceDataFromSectionData and checks its result, the record count and the record it
// fills. Parse wraps that call for most cases and hands back a copy of the record. A custom
// installer's expanded path also lands in the map CustomInstallerPaths() under the record's
// SrvName. That map outlives a call, so the fixture empties it before and after each test.
class ServiceParserTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        // %InstallPath% expands to this text as it stands. Its closing backslash is needed for
        // "%InstallPath%agent.exe" to become "C:\P\agent.exe".
        std::strcpy(zor::Run().DestPath, "C:\\P\\");
        CustomInstallerPaths().clear();
    }
    void TearDown() override {
        CustomInstallerPaths().clear();
        TestEnv::TearDown();
    }
    // Parses into the record after one already there; the record is
    // prefilled with junk in the four texts the parser empties.
    int32_t Parse(const std::string& text, ServiceData* out) {
        // Record 0 counts as taken, record 1 is the one to fill, and record 2 lies beyond the
        // limit of 2 passed to the parser.
        std::vector<ServiceData> records(3, ServiceData{});
        ServiceData& r = records[1];
        std::strcpy(r.SrvName, "ZorAgent");
        std::strcpy(r.Group, "junk");
        std::strcpy(r.ObjectName, "junk");
        std::strcpy(r.DependOnService, "junk");
        std::strcpy(r.DependOnGroup, "junk");
        int32_t count = 1;
        const int32_t n = ExtractServiceDataFromSectionData(
            text.data(), static_cast<int32_t>(text.size()), records.data(), &count, 2);
        // Success moves the count from 1 to 2; a refused section must leave it at 1.
        EXPECT_EQ(count, n == 1 ? 2 : 1) << text;
        *out = r;
        return n;
    }
};

TEST_F(ServiceParserTest, KeysFillTheirFields) {
    ServiceData r;
    // The s suffix keeps the inner zero bytes; a plain literal turned into a string would end at
    // the first one.
    ASSERT_EQ(Parse("Start=2\0ErrorControl= 1\0Type=0x10\0DependOnService=Tcpip\0"
                    "DisplayName=Zor Agent\0Group=G1\0Group=\0DependOnGroup=NDIS\0"
                    "ImagePath=%InstallPath%agent.exe\0StartJustAfterService=A\0"
                    "StartJustBeforeService=B\0"s,
                    &r),
              1);
    EXPECT_EQ(r.Start, 2u);
    EXPECT_EQ(r.ErrorControl, 1u);  // blanks before the digits are skipped
    EXPECT_EQ(r.Type, 0u);          // hexadecimal is not read
    // Dependencies are lists that end with a second zero byte, so five letters are compared
    // together with two zeros.
    EXPECT_EQ(std::string(r.DependOnService, 7), "Tcpip\0\0"s);
    EXPECT_EQ(std::string(r.DependOnGroup, 6), "NDIS\0\0"s);
    EXPECT_STREQ(r.DisplayName, "Zor Agent");
    EXPECT_STREQ(r.Group, "");  // an empty value replaces an earlier one
    EXPECT_STREQ(r.ObjectName, "");
    EXPECT_STREQ(r.SrvName, "ZorAgent");
    EXPECT_STREQ(r.ImagePath, "C:\\P\\agent.exe");
    EXPECT_TRUE(r.StartOrderEnabled);
    // Both order keys write the same position and service name, so the later
    // StartJustBeforeService=B replaces A.
    EXPECT_EQ(r.StartOrderPosition, static_cast<uint32_t>(StartJustBefore));
    EXPECT_STREQ(r.StartOrderService, "B");
    EXPECT_EQ(r.UseCustomInstaller, 0u);
}

TEST_F(ServiceParserTest, ImagePathsAndCustomInstallers) {
    struct Row {
        std::string line;
        const char* imagePath;
        uint32_t useCustom;
        const char* customPath;
    };
    // A null imagePath means the section is refused. A path without a variable is accepted but
    // leaves the path text empty. After a closing quote, an image path keeps a tail that starts
    // with a blank (" -service") and drops one that does not ("x"), while a custom installer loses
    // even " tail".
    const Row rows[] = {
        {"ImagePath=C:\\a.exe", "", 0, ""},
        {"ImagePath=\"C:\\a.exe\"", "", 0, ""},
        {"ImagePath=\"%InstallPath%a.exe\" -service", "\"C:\\P\\a.exe\" -service", 0, ""},
        {"ImagePath=\"%InstallPath%a.exe\"x", "\"C:\\P\\a.exe\"", 0, ""},
        {"ImagePath=%InstallPath%" + std::string(300, 'a'), nullptr, 0, ""},  // refused
        {"CustomInstaller=ci.dll", "", 1, ""},
        {"CustomInstaller=%InstallPath%ci.dll", "", 1, "C:\\P\\ci.dll"},
        {"CustomInstaller=\"%InstallPath%ci.dll\" tail", "", 1, "\"C:\\P\\ci.dll\""},
        {"ImagePath=\"%InstallPath%a.exe", nullptr, 0, ""},
        {"ImagePath=\"%\"", nullptr, 0, ""},
        {"ImagePath=%Nope%a.exe", nullptr, 0, ""},
    };
    for (const Row& row : rows) {
        CustomInstallerPaths().clear();
        ServiceData r;
        // The parser refuses an entry without its closing zero byte, so one is added to each row
        // here.
        const int32_t n = Parse(row.line + '\0', &r);
        EXPECT_EQ(n, row.imagePath ? 1 : -1) << row.line;
        if (!row.imagePath) {
            continue;
        }
        EXPECT_STREQ(r.ImagePath, row.imagePath) << row.line;
        EXPECT_EQ(r.UseCustomInstaller, row.useCustom) << row.line;
        EXPECT_STREQ(r.CustomInstallerPath, row.customPath) << row.line;
        if (*row.customPath) {
            EXPECT_EQ(CustomInstallerPaths()["ZorAgent"], row.customPath);
        } else {
            EXPECT_TRUE(CustomInstallerPaths().empty()) << row.line;
        }
    }
}

TEST_F(ServiceParserTest, LongTextsAreCutToTheirFields) {
    const std::string x(400, 'x');
    ServiceData r;
    // DisplayName and ImagePath keep 254 characters and Group 99. DependOnService keeps only 98,
    // because bytes 98 and 99 hold its two closing zeros. The image path's 13 leading characters
    // survive and only its tail is cut, whereas an overlong path itself is refused.
    ASSERT_EQ(Parse("DisplayName=" + x + "\0DependOnService="s + x + "\0Group="s + x +
                        "\0ImagePath=\"%InstallPath%a.exe\" "s + x + '\0',
                    &r),
              1);
    EXPECT_EQ(std::strlen(r.DisplayName), 254u);
    EXPECT_EQ(std::strlen(r.DependOnService), 98u);
    EXPECT_EQ(r.DependOnService[99], '\0');
    EXPECT_EQ(std::strlen(r.Group), 99u);
    EXPECT_EQ(std::strlen(r.ImagePath), 254u);
}

TEST_F(ServiceParserTest, BadSectionsAreRefused) {
    const std::string rows[] = {
        "Start=2\0Unknown=1\0"s,
        "start=2\0"s,  // keys are compared with their letter case
        "Start=2\0noequals\0"s,
        "Start=2=3\0x\0"s,  // uneven "=" that balance
        "Start=2"s,         // not ended by a terminator
    };
    for (const std::string& text : rows) {
        ServiceData r;
        EXPECT_EQ(Parse(text, &r), -1) << text;
    }
    std::vector<ServiceData> records(1, ServiceData{});
    int32_t count = 1;
    // Length 8 is the seven letters plus the literal's own zero byte, so the entry is well formed
    // and only the full array refuses it.
    EXPECT_EQ(ExtractServiceDataFromSectionData("Start=2", 8, records.data(), &count, 1), -1)
        << "a full array";
    // An empty section answers 0 rather than -1, even with no array and no room.
    EXPECT_EQ(ExtractServiceDataFromSectionData("", 0, nullptr, &count, 0), 0);
}

TEST_F(ServiceParserTest, AnUndefinedCustomInstallerIsLogged) {
    const std::string log = Scratch() + "ZORSetup.log";
    OpenLog(log);
    ServiceData r;
    EXPECT_EQ(Parse("CustomInstaller=%Nope%ci.dll\0"s, &r), -1);
    // The log is closed before it is read back.
    CloseLog();
    // The literal is split after \xED because the following "a" would otherwise be read as another
    // hexadecimal digit.
    EXPECT_EQ(MaskTimes(machine().ReadFile(log).value_or("")),
              "\r\n[TIME] [<ExtractServiceDataFromSectionData> ERROR: No se ha podido localizar "
              "el path %Nope%ci.dll podr\xED"
              "a contener variables no definidas]");
}

}  // namespace
}  // namespace zor::test
