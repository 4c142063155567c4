// The pieces of zorsetup that deployment tools lean on, without a process:
// the flags relative to the default, the DEST rule, the progress line's
// width, the failure summary and the registry roots by their short names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorset.h"
#include "zorsetup/dest_path.h"
#include "zorsetup/flag_names.h"
#include "zorsetup/machine/key_names.h"
#include "zorsetup/progress.h"
#include "zorsetup/report.h"

namespace zor::setup {
namespace {

// A list whose names carry signs changes the base word; a list without signs replaces it. The two
// forms cannot be mixed in one list.
TEST(DeployParts, FlagsRelativeToTheDefault) {
    const uint32_t base = DefaultFlags();
    struct Row {
        const char* list;
        bool ok;
        uint32_t word;     // when ok
        const char* says;  // when refused
    };
    // The plain list "copy,registry" gives exactly those two bits and nothing of base. The third
    // row shows that blanks around a name are dropped and that a full ZORSETUP_ name works beside
    // a short one.
    const Row rows[] = {
        {"+delete-sources,-registry", true,
         (base | ZORSETUP_DELETE_ALL_SRCFILES) & ~ZORSETUP_EXECUTE_REGISTRY_OPERATIONS, ""},
        {"-registry", true, base & ~ZORSETUP_EXECUTE_REGISTRY_OPERATIONS, ""},
        {" +ZORSETUP_REPLACE_IF_SAMETIME , -keep-if-same-time", true,
         (base | ZORSETUP_REPLACE_IF_SAMETIME) & ~ZORSETUP_IGNORE_IF_SAMETIME, ""},
        {"+copy", true, base, ""},    // set already: unchanged
        {"-no-log", true, base, ""},  // clear already: unchanged
        {"copy,registry", true,
         ZORSETUP_EXECUTE_COPYFILES_OPERATIONS | ZORSETUP_EXECUTE_REGISTRY_OPERATIONS,
         ""},  // a plain list
        {"+copy,registry", false, 0, "mixes names with and without a sign"},
        {"copy,-registry", false, 0, "mixes names with and without a sign"},
        {"+sparkle", false, 0, "unknown flag name \"sparkle\""},
        {"-", false, 0, "unknown flag name \"\""},
        {" , ", false, 0, "--flags needs flag names"},
    };
    for (const Row& row : rows) {
        // A value no row expects, so a parser that returned true without storing its result would
        // fail the comparison.
        uint32_t word = 0xDEADBEEF;
        std::string error;
        EXPECT_EQ(ParseFlagList(row.list, base, &word, &error), row.ok) << row.list;
        if (row.ok) {
            EXPECT_EQ(word, row.word) << row.list;
        } else {
            // For a refused list only the message is tested; what is left in word is not relied
            // on.
            EXPECT_NE(error.find(row.says), std::string::npos) << row.list << ": " << error;
        }
    }
    // Relative to another base: repair's.
    uint32_t word = 0;
    std::string error;
    ASSERT_TRUE(ParseFlagList("-ignore-service-errors", RepairFlags(), &word, &error));
    // The bit is really set in the repair flags, as the next check shows, so removing it is a
    // change and not a no-op.
    EXPECT_EQ(word, RepairFlags() & ~ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV);
    // Exactly three bits are in repair's flags and not in the default. Bits that only the default
    // has would not be noticed here.
    EXPECT_EQ(RepairFlags() & ~DefaultFlags(), ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV |
                                                   ZORSETUP_REPLACE_IF_SAMEVERSION |
                                                   ZORSETUP_REPLACE_IF_SAMETIME);
}

TEST(DeployParts, WhatADestMustBe) {
    struct Row {
        std::string dest;
        const char* why;  // empty: usable
    };
    // "C:\", these 240 letters and the next backslash make 244 characters, so 258 - 244 = 14 more
    // reach 258, the longest DEST accepted. One more is refused, but a closing backslash after 258
    // is not counted against the limit.
    const std::string longName(240, 'a');
    // The reason matters as well as the refusal. "C:\Aux \x" is refused for its blank, not as a
    // device, and ".." falls under the rule on a closing dot. Device names match in either case
    // and with an extension, as nul.txt shows, while COM10 and LPT0 are ordinary names.
    const Row rows[] = {
        {"C:\\Program Files\\Zorvik", ""},
        {"C:\\Program Files\\Zorvik\\", ""},
        {"d:\\", ""},
        {"C:\\Zor.vik\\v1.0", ""},
        {"C:\\CONSOLE\\COM10\\LPT0", ""},  // names that only begin like a device
        {"\\\\server\\share\\Zorvik", ""},
        {"\\\\server\\share", ""},
        {"C:\\" + longName + "\\" + std::string(258 - 244, 'b'), ""},  // 258 and the backslash
        {"C:\\" + longName + "\\" + std::string(259 - 244, 'b'), "longer than the engine's"},
        {"C:\\" + longName + "\\" + std::string(258 - 244, 'b') + "\\", ""},
        {"", "not a full Windows path"},
        {"Acme", "not a full Windows path"},
        {"Acme\\doc", "not a full Windows path"},
        {"C:Acme", "not a full Windows path"},
        {"\\Acme", "not a full Windows path"},
        {"/opt/acme", "not a full Windows path"},
        {"C:/Acme", "not a full Windows path"},
        {"\\\\?\\C:\\Acme", "not a full Windows path"},
        {"\\\\.\\C:\\Acme", "not a full Windows path"},
        {"\\\\server", "names a server and a share"},
        {"\\\\server\\", "names a server and a share"},
        {"C:\\Acme  ", "ends in a blank or a dot"},
        {"C:\\Acme.\\bin", "ends in a blank or a dot"},
        {"C:\\Acme\\..\\Windows", "ends in a blank or a dot"},
        {"C:\\a\\\\b", "an empty name"},
        {"C:\\CON", "is a device name"},
        {"C:\\Zorvik\\nul.txt", "is a device name"},
        {"C:\\Aux \\x", "ends in a blank or a dot"},
        {"C:\\com1", "is a device name"},
        {"C:\\LPT9\\x", "is a device name"},
        {"C:\\Pr<n>", "a character Windows refuses"},
        {"C:\\a:b", "a character Windows refuses"},
        {"C:\\a/b", "a character Windows refuses"},
        {std::string("C:\\a\tb"), "a character Windows refuses"},
    };
    for (const Row& row : rows) {
        std::string why;
        // An empty reason in the row means usable, so one comparison covers both outcomes.
        EXPECT_EQ(IsUsableDest(row.dest, &why), row.why[0] == '\0') << row.dest << ": " << why;
        if (row.why[0] != '\0') {
            EXPECT_NE(why.find(row.why), std::string::npos) << row.dest << ": " << why;
        }
    }
    // The refusal has to stay on one line and show both accepted forms, a drive path and a share.
    const std::string line = DestRefusal("DEST", "Acme", "it is not a full Windows path");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("C:\\Folder or \\\\server\\share\\Folder"), std::string::npos) << line;
}

// Characters, not bytes, of a UTF-8 text.
size_t Columns(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) {
        // Bytes of the form 10xxxxxx continue a character and add nothing. The two bytes C3 B3
        // count once: C3 adds 1 and B3 adds 0.
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

TEST(DeployParts, TheProgressLineNeverWraps) {
    // Its three accented letters take six bytes but three columns, so a line cut or padded by
    // bytes would miss the expected width.
    const std::string label =
        "Copying file: Operation 7/14. \xC3\xB3\xC3\xB3\xC3\xB3 and more text";
    for (int width : {200, 80, 50, 30, 12, 5, 1}) {
        const std::string line = BarLine(14, 7, label, width);
        // One column stays free, because many terminals wrap once the last one is written. A width
        // of 1 therefore leaves an empty line.
        EXPECT_EQ(Columns(line), static_cast<size_t>(width - 1)) << width << ": " << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    // 7 of 14 fills 15 of the bar's 30 places. Brackets and bar take 32 characters and the padded
    // counts 9, which gives the 41 compared here.
    EXPECT_EQ(BarLine(14, 7, label, 80).substr(0, 41), "[###############...............]   7/14  ");
    // Narrow: the bar shrinks before the label goes; the counts stay.
    const std::string narrow = BarLine(14, 14, label, 50);
    EXPECT_EQ(narrow.rfind("[", 0), 0u) << narrow;
    EXPECT_NE(narrow.find(" 14/14 "), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("Copying"), std::string::npos) << narrow;
    // The label is empty because a dot in it would be taken for an unfilled place of the bar.
    EXPECT_EQ(BarLine(14, 99, "", 80).find('.'), std::string::npos);  // clamped: full
}

TEST(DeployParts, TheSummaryNamesTheRecordOfEachError) {
    // The log has single-byte characters, B7 and B4, while the summary is expected in UTF-8. The
    // literal is split after \xB7 before "Checking" because C is a hex digit and would be read as
    // part of the escape.
    const std::string log =
        "\r\n[10:00:00:000] \tdwFlag=16318983\r\n"
        "\r\n[10:00:00:000] \t- ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV=0\r\n"
        "\r\n[10:00:00:001] \t\t\t\xB7[Installing service: SrvName=ZorAgent, ErrorControl=1]\r\n"
        "\r\n[10:00:00:002] \t\t\t\t\xB7Service already exists. \r\n"
        "\r\n[10:00:00:003] \t\t\t-Finished installing services with SCM\r\n"
        "\r\n[10:00:00:004] \t\t\t\xB7"
        "Checking for install file: Source=\"D:\\a.dll\" "
        "Dest=\"C:\\Z\\a.dll\"\r\n"
        "\r\n[10:00:00:005] \t\t\t\t\xB7<CheckFileReadAccess>Couldn\xB4t access to file. Error\r\n"
        "\r\n[10:00:00:006] \t\t-[ERROR: CheckForFilesToInstall return FALSE]\r\n";
    // An error line brings the record it belongs to with it: the service line stands before its
    // error, and the "Checking for install file" line before the failed access. The flag line is
    // left out although its name contains ERROR, and so is the line about finished services.
    const std::vector<std::string> lines = SummaryLines(log);
    const std::vector<std::string> want = {
        "[10:00:00:001] \t\t\t\u00B7[Installing service: SrvName=ZorAgent, ErrorControl=1]",
        "[10:00:00:002] \t\t\t\t\u00B7Service already exists. ",
        "[10:00:00:004] \t\t\t\u00B7Checking for install file: Source=\"D:\\a.dll\" "
        "Dest=\"C:\\Z\\a.dll\"",
        "[10:00:00:005] \t\t\t\t\u00B7<CheckFileReadAccess>Couldn\u00B4t access to file. Error",
        "[10:00:00:006] \t\t-[ERROR: CheckForFilesToInstall return FALSE]",
    };
    EXPECT_EQ(lines, want);
}

TEST(DeployParts, RegistryRootsByTheirShortNames) {
    EXPECT_EQ(WithFullRootName("HKLM\\SOFTWARE\\Kellmar*"),
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar*");
    EXPECT_EQ(WithFullRootName("hkcu\\x"), "HKEY_CURRENT_USER\\x");
    EXPECT_EQ(WithFullRootName("HKCR"), "HKEY_CLASSES_ROOT");
    EXPECT_EQ(WithFullRootName("HKU\\.DEFAULT"), "HKEY_USERS\\.DEFAULT");
    // The short name has to end at a backslash or at the end of the text, so HKLMX is left as it
    // is. The next line shows that it must also stand at the very start.
    EXPECT_EQ(WithFullRootName("HKLMX\\y"), "HKLMX\\y");
    EXPECT_EQ(WithFullRootName("C:\\HKLM\\y"), "C:\\HKLM\\y");
    EXPECT_EQ(WithFullRootName("*"), "*");
}

}  // namespace
}  // namespace zor::setup
