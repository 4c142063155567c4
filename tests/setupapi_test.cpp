// INF reading and the INF store, through the platform's SetupAPI.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_env.h"
#include "support/utf16.h"

namespace zor::test {
namespace {

// Checks how INF files are opened, searched, split into fields and copied to the system's INF
// store. SetUp writes this sample to the scratch directory as p.inf, and tests with other needs
// write their own files beside it. Most reading goes through Fields, which turns a line into a
// list of strings, with markers for errors and absent fields. Handles are closed by the tests
// themselves, while INFs copied to the store are noted in stored_ and removed by TearDown.
constexpr char kInf[] =
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"\r\n"
    "Class=NetService\r\n"
    "\r\n"
    "[Manufacturer]\r\n"
    "%Mfg% = MODELS\r\n"
    "\r\n"
    "[MODELS]\r\n"
    "%Desc% = Install.ndi, abc_filter ; the filter\r\n"
    "\r\n"
    "[Other]\r\n"
    "  a , \"b, c\" ,  d  e ,%Unknown%, 100%%\r\n"
    "k2 = x\r\n"
    "K3=\"q\"\"x\"\r\n"
    "long = one, \\\r\n"
    "  two\r\n"
    "[Empty]\r\n"
    "[Strings]\r\n"
    "Mfg = \"Kellmar\"\r\n"
    "Desc = \"Abc filter\"\r\n";

class SetupApiTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        path_ = Wide(Scratch() + "p.inf");
        ASSERT_TRUE(machine().WriteFile(Scratch() + "p.inf", kInf));
    }
    void TearDown() override {
        for (const std::string& stored : stored_) {
            machine().Remove(stored);
            // Swaps the last four characters, ".inf", for ".pnf" to remove the precompiled file
            // that Windows may keep beside a stored INF.
            machine().Remove(stored.substr(0, stored.size() - 4) + ".pnf");
        }
        TestEnv::TearDown();
    }
    // The fields 0..count-1 of the first line of section (with key); an
    // absent field reads as "<none>".
    std::vector<std::string> Fields(os::HInf inf, const char16_t* section, const char16_t* key,
                                    os::DWORD count) {
        std::vector<std::string> out;
        os::InfContext context{};
        os::DWORD error = 0;
        // A failed search becomes a one-element list holding the error number, so tests compare it
        // like any other result.
        if (!os::SetupApi().SetupFindFirstLineW(inf, section, key, &context, &error)) {
            out.push_back("<line error " + std::to_string(error) + ">");
            return out;
        }
        for (os::DWORD i = 0; i < count; ++i) {
            os::DWORD size = 0;
            char16_t buffer[100] = {};
            // The first call passes no buffer and only asks for the size; its failure is what
            // marks a field as absent. An empty field succeeds and reads as "".
            if (!os::SetupApi().SetupGetStringFieldW(&context, i, nullptr, 0, &size, &error)) {
                out.push_back("<none>");
                continue;
            }
            EXPECT_TRUE(
                os::SetupApi().SetupGetStringFieldW(&context, i, buffer, 100, nullptr, &error));
            // The size counts the closing zero, so a field "x" answers 2.
            EXPECT_EQ(std::char_traits<char16_t>::length(buffer) + 1, size);
            out.push_back(Narrow(buffer));
        }
        return out;
    }
    std::u16string path_;
    // Full paths of the INFs that a test has put into the store.
    std::vector<std::string> stored_;
};

using Lines = std::vector<std::string>;

TEST_F(SetupApiTest, ReadsKeysFieldsAndStrings) {
    os::DWORD error = 0;
    os::HInf inf = os::SetupApi().SetupOpenInfFileW(path_.c_str(), os::kInfStyleWin4, &error);
    ASSERT_NE(inf, nullptr) << error;
    // Section names match without regard to letter case, and %Mfg% is replaced in the key, which
    // is field 0.
    EXPECT_EQ(Fields(inf, u"manufacturer", nullptr, 3), (Lines{"Kellmar", "MODELS", "<none>"}));
    // The text after ";" is a comment and does not become part of the last field.
    EXPECT_EQ(Fields(inf, u"MODELS", nullptr, 4),
              (Lines{"Abc filter", "Install.ndi", "abc_filter", "<none>"}));
    // A line without a key has no field 0; blanks inside a field stay.
    EXPECT_EQ(Fields(inf, u"Other", nullptr, 7),
              (Lines{"<none>", "a", "b, c", "d  e", "%Unknown%", "100%", "<none>"}));
    // Keys are found without regard to letter case, but field 0 returns the key as the file spells
    // it.
    EXPECT_EQ(Fields(inf, u"Other", u"K2", 2), (Lines{"k2", "x"}));
    // Inside quotes a doubled quote stands for one, so "q""x" reads as q"x.
    EXPECT_EQ(Fields(inf, u"Other", u"k3", 2), (Lines{"K3", "q\"x"}));
    // The backslash at the end of the line joins the next line on, which gives the fields one and
    // two.
    EXPECT_EQ(Fields(inf, u"Other", u"long", 4), (Lines{"long", "one", "two", "<none>"}));
    // An absent key, a section without lines and an absent section all answer with this same
    // number.
    const std::string lineNotFound = "<line error " + std::to_string(os::kErrorLineNotFound) + ">";
    EXPECT_EQ(Fields(inf, u"Other", u"nokey", 1), Lines{lineNotFound});
    EXPECT_EQ(Fields(inf, u"Empty", nullptr, 1), Lines{lineNotFound});
    EXPECT_EQ(Fields(inf, u"Nosuch", nullptr, 1), Lines{lineNotFound});

    // A buffer too small answers 122 and the size needed.
    os::InfContext context{};
    ASSERT_TRUE(os::SetupApi().SetupFindFirstLineW(inf, u"MODELS", nullptr, &context, &error));
    char16_t small[2];
    os::DWORD size = 0;
    EXPECT_FALSE(os::SetupApi().SetupGetStringFieldW(&context, 1, small, 2, &size, &error));
    EXPECT_EQ(error, os::kErrorInsufficientBuffer);
    // Field 1 is "Install.ndi": 11 characters and the closing zero make 12.
    EXPECT_EQ(size, 12u);
    os::SetupApi().SetupCloseInfFile(inf);
}

TEST_F(SetupApiTest, KeyIsOnlyBeforeTheFirstCommaAndALoneFieldIsItsOwnKey) {
    struct Row {
        const char* line;
        Lines fields;  // 0..2
    };
    // An "=" makes a key only if no comma comes before it, so "a, b = c" has no field 0 and keeps
    // "b = c" whole. Only the first "=" splits, as "k = a=b" shows. A lone field answers as both
    // field 0 and field 1. A trailing comma adds an empty field, which is not the same as an
    // absent one.
    const Row rows[] = {
        {"a, b = c", {"<none>", "a", "b = c"}}, {"ab", {"ab", "ab", "<none>"}},
        {"\"q 1\"", {"q 1", "q 1", "<none>"}},  {"a,", {"<none>", "a", ""}},
        {"m = ", {"m", "", "<none>"}},          {"= v", {"", "v", "<none>"}},
        {"k = a=b", {"k", "a=b", "<none>"}},
    };
    std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
    // Each row gets a section of its own, L0 onwards, because Fields without a key reads only a
    // section's first line.
    for (size_t i = 0; i < std::size(rows); ++i) {
        text += "[L" + std::to_string(i) + "]\r\n" + rows[i].line + "\r\n";
    }
    ASSERT_TRUE(machine().WriteFile(Scratch() + "shapes.inf", text));
    os::DWORD error = 0;
    os::HInf inf = os::SetupApi().SetupOpenInfFileW(Wide(Scratch() + "shapes.inf").c_str(),
                                                    os::kInfStyleWin4, &error);
    ASSERT_NE(inf, nullptr) << error;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::u16string section = Wide("L" + std::to_string(i));
        EXPECT_EQ(Fields(inf, section.c_str(), nullptr, 3), rows[i].fields) << rows[i].line;
    }
    // The lone field is found as a key too.
    EXPECT_EQ(Fields(inf, u"L1", u"AB", 2), (Lines{"ab", "ab"}));
    // Without a buffer the size is answered, whatever size is given.
    os::InfContext context{};
    ASSERT_TRUE(os::SetupApi().SetupFindFirstLineW(inf, u"L0", nullptr, &context, &error));
    os::DWORD size = 0;
    // Field 2 of L0 is "b = c", five characters and the closing zero, so 6 is answered although 10
    // was passed in.
    EXPECT_TRUE(os::SetupApi().SetupGetStringFieldW(&context, 2, nullptr, 10, &size, &error));
    EXPECT_EQ(size, 6u);
    os::SetupApi().SetupCloseInfFile(inf);
}

TEST_F(SetupApiTest, NumericNamesStandForDirectories) {
    ASSERT_TRUE(machine().WriteFile(Scratch() + "dirs.inf",
                                    "[Version]\r\nSignature=\"$Windows NT$\"\r\n[D]\r\n"
                                    "k = %1%, %10%\\x, %11%, %12%, %17%, %24%, %010%, %Ten%\r\n"
                                    "[Strings]\r\nTen = %10%\r\n"));
    os::DWORD error = 0;
    os::HInf inf = os::SetupApi().SetupOpenInfFileW(Wide(Scratch() + "dirs.inf").c_str(),
                                                    os::kInfStyleWin4, &error);
    ASSERT_NE(inf, nullptr) << error;
    const std::string windows = WindowsDir();
    // %1% is the directory of the INF itself, and %24% the root of the Windows drive, taken here
    // as the first three characters such as "C:\". A leading zero changes nothing, so %010% equals
    // %10%. The value of %Ten% is not expanded a second time and stays "%10%".
    EXPECT_EQ(Fields(inf, u"D", nullptr, 9),
              (Lines{"k", Scratch(), windows + "\\x", SystemDir(), SystemDir() + "\\drivers",
                     windows + "\\inf", windows.substr(0, 3), windows, "%10%"}));
    os::SetupApi().SetupCloseInfFile(inf);
}

TEST_F(SetupApiTest, JoinsSectionsOfOneNameAndReadsUnicodeFiles) {
    const std::string joined =
        "[Version]\r\nSignature=\"$Chicago$\"\r\n"
        "[A]\r\nx = 1\r\n[B]\r\ny = 2\r\n[a]\r\nz = 3\r\n[ C ]\r\nc = 4\r\n"
        "[D;x] ; note\r\nd = 5\r\n[\"Q\"]]\r\nq = 6\r\n";
    // These two bytes are the byte order mark of little-endian UTF-16.
    std::string unicode = "\xFF\xFE";
    const std::string text =
        "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%M% = Models\r\n"
        "[Strings]\r\nM = \"K\xE9llmar\"\r\n";
    // Adding a zero byte after each character gives valid UTF-16 because every character here is
    // below 256; the byte E9 becomes U+00E9.
    for (char c : text) {
        unicode.push_back(c);
        unicode.push_back('\0');
    }
    ASSERT_TRUE(machine().WriteFile(Scratch() + "joined.inf", joined));
    ASSERT_TRUE(machine().WriteFile(Scratch() + "unicode.inf", unicode));
    os::DWORD error = 0;
    os::HInf inf = os::SetupApi().SetupOpenInfFileW(Wide(Scratch() + "joined.inf").c_str(),
                                                    os::kInfStyleWin4, &error);
    ASSERT_NE(inf, nullptr) << error;
    EXPECT_EQ(Fields(inf, u"a", nullptr, 2), (Lines{"x", "1"}));
    // The line z = 3 stands under the later "[a]" yet is found through "A", so sections whose
    // names differ only in letter case act as one.
    EXPECT_EQ(Fields(inf, u"A", u"z", 2), (Lines{"z", "3"}));
    // Blanks inside the brackets belong to the name.
    EXPECT_EQ(Fields(inf, u" C ", nullptr, 2), (Lines{"c", "4"}));
    // "[ C ]" is not found without its blanks.
    EXPECT_EQ(Fields(inf, u"C", nullptr, 1),
              Lines{"<line error " + std::to_string(os::kErrorLineNotFound) + ">"});
    // The name runs to the first "]", ";" and quotes included.
    EXPECT_EQ(Fields(inf, u"d;X", nullptr, 2), (Lines{"d", "5"}));
    EXPECT_EQ(Fields(inf, u"\"Q\"", nullptr, 2), (Lines{"q", "6"}));
    os::SetupApi().SetupCloseInfFile(inf);
    inf = os::SetupApi().SetupOpenInfFileW(Wide(Scratch() + "unicode.inf").c_str(),
                                           os::kInfStyleWin4, &error);
    ASSERT_NE(inf, nullptr) << error;
    os::InfContext context{};
    ASSERT_TRUE(
        os::SetupApi().SetupFindFirstLineW(inf, u"Manufacturer", nullptr, &context, &error));
    char16_t buffer[20] = {};
    EXPECT_TRUE(os::SetupApi().SetupGetStringFieldW(&context, 0, buffer, 20, nullptr, &error));
    // The comparison is made in UTF-16, so the accented letter is checked as the character itself.
    EXPECT_EQ(std::u16string(buffer), u"K\u00E9llmar");
    os::SetupApi().SetupCloseInfFile(inf);
}

TEST_F(SetupApiTest, OpenFailsForMissingFilesForeignStylesAndBrokenSyntax) {
    // A valid head for the rows below. Its first line takes 11 characters with the line end, so
    // substr(11) leaves just the Signature line.
    const std::string version = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
    struct Row {
        const char* name;
        std::string text;  // "-": no file
        os::DWORD error;   // 0: opens
    };
    // Only the first Signature counts, and it is not expanded, so a %S% that stands for a valid
    // value is still refused. Blank lines and comments may come before the first section, but
    // other text may not, not even a lone backslash. A section name may have 255 characters; 256
    // are too many.
    const Row rows[] = {
        {"missing.inf", "-", os::kErrorFileNotFound},
        {"nosig.inf", "[Manufacturer]\r\nx=y\r\n", os::kErrorWrongInfStyle},
        {"chicago.inf", "[Version]\r\nSignature=\"$Chicago$\"\r\n", 0},
        {"foreign.inf", "[Version]\r\nSignature=\"$Windows 98$\"\r\n", os::kErrorWrongInfStyle},
        // The first Signature line counts, as written.
        {"firstsig.inf", version + "Signature=\"$Foo$\"\r\n", 0},
        {"latersig.inf", "[Version]\r\nSignature=\"$Foo$\"\r\n" + version.substr(11),
         os::kErrorWrongInfStyle},
        {"stringsig.inf", "[Version]\r\nSignature=%S%\r\n[Strings]\r\nS=\"$Windows NT$\"\r\n",
         os::kErrorWrongInfStyle},
        {"p.inf", kInf, 0},
        {"empty.inf", "", os::kErrorFileInvalid},
        {"blankfirst.inf", " \t\r\n; note\r\n" + version, 0},
        {"textfirst.inf", "x=1\r\n" + version, os::kErrorExpectedSectionName},
        {"backslashfirst.inf", "\\\r\n" + version, os::kErrorExpectedSectionName},
        {"unclosed.inf", version + "[Unclosed\r\nx=1\r\n", os::kErrorBadSectionNameLine},
        {"name255.inf", version + "[" + std::string(255, 'n') + "]\r\n", 0},
        {"name256.inf", version + "[" + std::string(256, 'n') + "]\r\n",
         os::kErrorSectionNameTooLong},
    };
    for (const Row& r : rows) {
        // "-" leaves the file absent, and p.inf has already been written by SetUp.
        if (r.text != "-" && std::string(r.name) != "p.inf") {
            ASSERT_TRUE(machine().WriteFile(Scratch() + r.name, r.text)) << r.name;
        }
        const std::u16string path = Wide(Scratch() + r.name);
        os::DWORD error = 0;
        os::HInf inf = os::SetupApi().SetupOpenInfFileW(path.c_str(), os::kInfStyleWin4, &error);
        EXPECT_EQ(inf != nullptr, r.error == 0) << r.name;
        if (inf != nullptr) {
            os::SetupApi().SetupCloseInfFile(inf);
        } else {
            // The number is compared only when opening failed; on success the handle is the whole
            // answer.
            EXPECT_EQ(error, r.error) << r.name;
        }
    }
}

TEST_F(SetupApiTest, InfHeldWithoutReadSharingCannotBeReadOrCopied) {
    struct Row {
        os::DWORD share;
        os::DWORD error;  // 0: readable
    };
    // What counts is whether the holder shares reading: sharing only writing blocks the open just
    // as sharing nothing does.
    const Row rows[] = {
        {0, os::kErrorSharingViolation},
        {os::kFileShareWrite, os::kErrorSharingViolation},
        {os::kFileShareRead, 0},
    };
    for (const Row& r : rows) {
        // The hold lasts until the end of the loop body, so each row starts with the file free
        // again.
        auto held = machine().Hold(Scratch() + "p.inf", r.share);
        ASSERT_NE(held, nullptr) << r.share;
        os::DWORD error = 0;
        os::HInf inf = os::SetupApi().SetupOpenInfFileW(path_.c_str(), os::kInfStyleWin4, &error);
        EXPECT_EQ(inf != nullptr, r.error == 0) << r.share;
        if (inf != nullptr) {
            os::SetupApi().SetupCloseInfFile(inf);
            // Skips the copy for the readable row, where it could succeed and leave an INF in the
            // store that stored_ does not know of.
            continue;
        }
        EXPECT_EQ(error, r.error) << r.share;
        // Reset so that the number left by the failed open cannot pass for the answer of the copy.
        error = 0;
        EXPECT_FALSE(os::SetupApi().SetupCopyOEMInfW(path_.c_str(), Wide(Scratch()).c_str(),
                                                     os::kSpostPath, 0, nullptr, 0, nullptr,
                                                     &error));
        EXPECT_EQ(error, r.error) << r.share;
    }
}

TEST_F(SetupApiTest, CopyStoresTheInfOnceAndRefusesBadOnes) {
    // The name differs between the real system and the other machine, so their source files are
    // not called the same.
    const std::string name = "zt_copy_" + std::string(OnRealSystem() ? "w" : "s") + ".inf";
    ASSERT_TRUE(machine().WriteFile(Scratch() + name, kInf));
    ASSERT_TRUE(
        machine().WriteFile(Scratch() + "zt_copy_other.inf",
                            "[Version]\r\nSignature=\"$Chicago$\"\r\n[X]\r\nzt_other=1\r\n"));
    const std::u16string location = Wide(Scratch());
    // Copies a scratch file to the store and returns success. Only then is *stored set, and the
    // path goes into stored_ so that TearDown removes the file even if a later check fails.
    // Storing the same INF twice lists its path twice, and the removal is then simply tried again.
    auto copy = [&](const std::string& file, std::string* stored, os::DWORD* error) {
        char16_t destination[300] = {};
        os::DWORD required = 0;
        const std::u16string source = Wide(Scratch() + file);
        const bool ok =
            os::SetupApi().SetupCopyOEMInfW(source.c_str(), location.c_str(), os::kSpostPath, 0,
                                            destination, 300, &required, error);
        if (ok) {
            *stored = Narrow(destination);
            stored_.push_back(*stored);
            // The required size includes the closing zero, hence one more than the path's length.
            EXPECT_EQ(required, stored->size() + 1);
        }
        return ok;
    };
    std::string first, again, other;
    os::DWORD error = 0;
    ASSERT_TRUE(copy(name, &first, &error)) << error;
    EXPECT_EQ(machine().ReadFile(first), std::optional<std::string>(kInf));
    // rfind with position 0 can match only at the start, so this checks that the path begins with
    // the INF directory.
    EXPECT_EQ(first.rfind(WindowsDir() + "\\inf\\", 0), 0u) << first;
    ASSERT_TRUE(copy(name, &again, &error)) << error;
    // Copying the same INF again answers with the file already stored instead of adding a second
    // one.
    EXPECT_EQ(again, first);
    ASSERT_TRUE(copy("zt_copy_other.inf", &other, &error)) << error;
    // Different contents get a name of their own, and the check after this one makes sure the
    // first stored file was not overwritten.
    EXPECT_NE(other, first);
    EXPECT_EQ(machine().ReadFile(first), std::optional<std::string>(kInf));

    ASSERT_TRUE(machine().WriteFile(Scratch() + "nosig.inf", "[Manufacturer]\r\nx=y\r\n"));
    std::string none;
    // A refused copy never reaches stored_, so these two cases add nothing for TearDown to remove.
    EXPECT_FALSE(copy("missing.inf", &none, &error));
    EXPECT_EQ(error, os::kErrorFileNotFound);
    EXPECT_FALSE(copy("nosig.inf", &none, &error));
    EXPECT_EQ(error, os::kErrorWrongInfStyle);
}

}  // namespace
}  // namespace zor::test
