// The pieces of zorsetup that need no process of their own: the systems by
// name, the flags by name, the result decoding and the log's error lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/osdetect.h"
#include "platform/platform.h"
#include "support/scratch_folder.h"
#include "zorset.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/flag_names.h"
#include "zorsetup/machine/machine_session.h"
#include "zorsetup/os_names.h"
#include "zorsetup/progress.h"
#include "zorsetup/report.h"

namespace zor::setup {
namespace {

namespace fs = std::filesystem;

// Calls the setup library's functions in process and compares their answers with tables written
// out here. The tests share no state. The first makes a machine for each preset in a scratch
// folder, lets the detection classify it and reopens it; the others pass text or numbers to a
// parser or decoder and check both the accepted and the refused forms.
TEST(ZorsetupParts, EverySystemIsTheKindItsNameSays) {
    const test::ScratchFolder scratch("zt-presets");
    std::set<int32_t> kinds;
    for (int i = 0; i < kOsPresetCount; ++i) {
        const OsPreset& p = kOsPresets[i];
        std::string error;
        auto session = MachineSession::Create(scratch.path() / p.name, p, &error);
        ASSERT_TRUE(session) << error;
        // DetectOsKind is given no machine, so this scope is what points it at the session's
        // platform.
        os::ScopedPlatform scope(session->platform());
        uint32_t major = 0, minor = 0;
        uint8_t is64 = 0;
        EXPECT_EQ(DetectOsKind(&major, &minor, &is64), p.kind) << p.name;
        EXPECT_EQ(is64 != 0, p.is64) << p.name;
        kinds.insert(p.kind);
        // The machine shows the name it was made as, also when reopened.
        session.reset();
        auto reopened = MachineSession::Open(scratch.path() / p.name, &error);
        ASSERT_TRUE(reopened);
        // Addresses are compared: PresetOf must return the table's own entry, not an equal copy.
        EXPECT_EQ(PresetOf(*reopened), &p) << p.name;
    }
    // Every kind the detection gives has a name (1 is never produced).
    EXPECT_EQ(kinds, (std::set<int32_t>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_NE(FindOsPreset("WIN10-X64"), nullptr);
    EXPECT_EQ(FindOsPreset("win12"), nullptr);
}

TEST(ZorsetupParts, FlagsByName) {
    uint32_t flags = 0;
    std::string unknown;
    // One list mixes a short name, a space after a comma, a full constant name and a capital
    // letter; all four forms must parse.
    ASSERT_TRUE(
        ParseFlagNames("copy, registry,ZORSETUP_IGNORE_IF_SAMETIME,Services", &flags, &unknown));
    EXPECT_EQ(flags, ZORSETUP_EXECUTE_COPYFILES_OPERATIONS | ZORSETUP_EXECUTE_REGISTRY_OPERATIONS |
                         ZORSETUP_IGNORE_IF_SAMETIME |
                         ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS);
    // One unknown word fails the whole list, and that word comes back for the message.
    EXPECT_FALSE(ParseFlagNames("copy,sparkle", &flags, &unknown));
    EXPECT_EQ(unknown, "sparkle");
    // Every name of the table reads back as its bit, and the bits are all
    // of the header's.
    uint32_t all = 0;
    for (const FlagWord& f : kFlagWords) {
        ASSERT_TRUE(ParseFlagNames(f.name, &flags, &unknown));
        // flags still holds the previous name's bit here, so this also shows that parsing
        // overwrites the word instead of adding to it.
        EXPECT_EQ(flags, f.bit) << f.name;
        all |= f.bit;
    }
    // The low 27 bits, 0 to 26, must all be named, so a gap in the table fails here.
    EXPECT_EQ(all, 0x07FFFFFFu);
    ASSERT_TRUE(ParseFlagNames(FlagNamesOf(DefaultFlags()), &flags, &unknown));
    EXPECT_EQ(flags, DefaultFlags());
    EXPECT_TRUE(ParseFlagsHex("0x00800A07", &flags));
    EXPECT_EQ(flags, 0x00800A07u);
    // Refused are a prefix without digits, nine digits (more than 32 bits hold) and a letter
    // beyond f.
    EXPECT_FALSE(ParseFlagsHex("0x", &flags));
    EXPECT_FALSE(ParseFlagsHex("123456789", &flags));
    EXPECT_FALSE(ParseFlagsHex("12g", &flags));
}

TEST(ZorsetupParts, ResultsDecoded) {
    struct Row {
        int32_t returned, result;
        int exitCode;
        const char* says;
    };
    // When returned is 1 the result only refines a success; when it is 0 the result selects
    // between refused, failed and not installed.
    const Row rows[] = {
        {1, 0, kExitSuccess, "success"},
        {1, NeedReboot, kExitRestartNeeded, "restart the machine"},
        {1, NoEntries, kExitSuccess, "no entries for this system"},
        {0, -20, kExitRefused, "error -20 (Access not allowed)"},
        {0, -13, kExitRefused, "error -13 (Couldn\u00B4t access to ini file.)"},
        {0, -7, kExitFailed, "error -7 (Couldn\u00B4t install files.)"},
        {0, -5, kExitFailed, "error -5 (Couldn\u00B4t uninstall services.)"},
        {0, kResultUnwritten, kExitNotInstalled, "install location was not found"},
    };
    for (const Row& r : rows) {
        const Outcome o = DecodeResult(r.returned, r.result);
        EXPECT_EQ(o.exitCode, r.exitCode) << r.result;
        EXPECT_NE(o.summary.find(r.says), std::string::npos) << o.summary;
    }
}

TEST(ZorsetupParts, ErrorLinesOfALogPart) {
    // The flag name in the first entry contains ERROR but reports no failure, so it must not be
    // picked up.
    const std::string log =
        "\r\n[10:00:00:000] Flags state:\r\n\t- ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV=0\r\n"
        "\r\n[10:00:00:001] \t\t\t\xB7[ERROR: Couldn\xB4t copy file]\r\n"
        "\r\n[10:00:00:002] Checking for install file finished [OK]\r\n"
        "\r\n[10:00:00:003] Copy [FAIL]\r\n";
    const std::vector<std::string> lines = ErrorLines(log);
    ASSERT_EQ(lines.size(), 2u);
    // The line loses its CRLF but keeps its tabs, and the byte B7 becomes U+00B7.
    EXPECT_EQ(lines[0], "[10:00:00:001] \t\t\t\u00B7[ERROR: Couldn\u00B4t copy file]");
    EXPECT_EQ(lines[1], "[10:00:00:003] Copy [FAIL]");
    // 80 and 9F map to code points far from their byte values, while E1 and F1 keep theirs; a
    // plain Latin-1 conversion would fail on the first two.
    EXPECT_EQ(Cp1252ToUtf8("\x80 \xE1\xF1 \x9F"), "\u20AC \u00E1\u00F1 \u0178");
}

}  // namespace
}  // namespace zor::setup
