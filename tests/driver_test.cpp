// The operation exports and their driver: the argument checks in their
// order, the debug texts, the log header and banner, progress.
#include <cstring>
#include <string>
#include <vector>

#include "api/access.h"
#include "base/runstate.h"
#include "support/run_log.h"
#include "support/test_env.h"
#include "zorset.h"

namespace zor::test {
namespace {

// Added to a call's flags so that the driver's texts reach debugTexts(), where a test can compare
// them.
constexpr uint32_t kDebug = ZORSETUP_SHOWOUTPUTDEBUGSTRING;

// One manager with two files, so a run that copies or deletes files has two operations to do. The
// progress totals and the file checks below rely on that number.
const char kTwoFiles[] =
    "[MANAGERS]\r\nAgent=1\r\n"
    "[MANAGER_Agent_COMMON]\r\nagent.exe=agent.exe\r\nagent.dll=agent.dll\r\n";

// The driver sends this text before it checks an argument, so it comes first even when the call is
// refused.
const std::string kPre = "InstallUninstallUpgrade: Preconditions Ini";

// Gives the tests a valid key, a wrong one, a source with both files and a script. The destination
// is left uncreated so that a test can tell whether the driver made it.
class DriverTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        std::memcpy(key_, LibraryAccessKey, sizeof key_);
        std::memcpy(wrongKey_, LibraryAccessKey, sizeof wrongKey_);
        // One bit of the last byte differs, so a comparison that stopped before the sixteenth byte
        // would take this key for the right one.
        wrongKey_[15] ^= 1;
        src_ = Scratch() + "src\\";
        dest_ = Scratch() + "dest\\";
        ini_ = Scratch() + "setup.ini";
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().WriteFile(ini_, kTwoFiles));
        ASSERT_TRUE(machine().WriteFile(src_ + "agent.exe", "exe"));
        ASSERT_TRUE(machine().WriteFile(src_ + "agent.dll", "dll"));
    }
    // Reads the log in dest_ alone; a test that passes another destination has to read its own
    // file. A missing log gives "".
    std::string Log() { return machine().ReadFile(dest_ + "ZORSetup.log").value_or(""); }

    uint8_t key_[16];
    uint8_t wrongKey_[16];
    std::string src_, dest_, ini_;
    // 12345 is none of the results expected here, so finding it after a call shows that the word
    // was not written.
    int32_t word_ = 12345;
};

TEST_F(DriverTest, ArgumentChecksInTheirOrderTouchNothing) {
    // With the added backslash and a terminator the first path takes 261 characters and the second
    // 260, which is MAX_PATH. The pair therefore sits on both sides of the limit.
    const std::string longPath = "C:\\" + std::string(256, 'a');  // 259 and the backslash
    const std::string longest = "C:\\" + std::string(255, 'a');   // 258 and the backslash
    // Mode 0 installs, 1 uninstalls and 2 upgrades. The uninstall has no source parameter, so its
    // rows leave source null.
    struct Row {
        const char* what;
        int32_t mode;
        const char* source;
        const char* dest;
        const char* ini;
        bool wrongKey;
        bool nullKey;
        int32_t word;
        std::string debug;
    };
    const std::string missing = Scratch() + "nothing\\";
    const std::string missingIni = Scratch() + "nothing.ini";
    // Rows with two faults pin the order of the checks. A null source with a wrong key gives -15,
    // so the null check comes first; a wrong key with missing or empty paths gives -20, so the key
    // is checked before the paths are looked at.
    const Row rows[] = {
        {"null source", 0, nullptr, dest_.c_str(), ini_.c_str(), false, false, -15,
         "InstallUninstallUpgrade: Incorrect params, source path is NULL"},
        {"null source before a wrong key", 2, nullptr, nullptr, nullptr, true, false, -15,
         "InstallUninstallUpgrade: Incorrect params, source path is NULL"},
        {"null key", 0, src_.c_str(), dest_.c_str(), ini_.c_str(), false, true, -15,
         "InstallUninstallUpgrade: Incorrect params, some null pointer"},
        {"null dest", 1, nullptr, nullptr, ini_.c_str(), false, false, -15,
         "InstallUninstallUpgrade: Incorrect params, some null pointer"},
        {"null script", 0, src_.c_str(), dest_.c_str(), nullptr, false, false, -15,
         "InstallUninstallUpgrade: Incorrect params, some null pointer"},
        {"wrong key, wrong paths", 0, missing.c_str(), "", missingIni.c_str(), true, false, -20,
         "InstallUninstallUpgrade: Access not allowed, incorrect GUI"},
        {"wrong key, empty strings", 2, "", "", "", true, false, -20,
         "InstallUninstallUpgrade: Access not allowed, incorrect GUI"},
        {"wrong key, uninstall", 1, nullptr, dest_.c_str(), ini_.c_str(), true, false, -20,
         "InstallUninstallUpgrade: Access not allowed, incorrect GUI"},
        {"empty source", 0, "", dest_.c_str(), ini_.c_str(), false, false, -15,
         "InstallUninstallUpgrade: Incorrect params, source path string is empty"},
        {"empty dest", 0, src_.c_str(), "", ini_.c_str(), false, false, -15,
         "InstallUninstallUpgrade: Incorrect params, some string is empty"},
        {"empty script", 1, nullptr, dest_.c_str(), "", false, false, -15,
         "InstallUninstallUpgrade: Incorrect params, some string is empty"},
        {"source too long", 0, longPath.c_str(), dest_.c_str(), ini_.c_str(), false, false, -15,
         "InstallUninstallUpgrade: Incorrect params, source path string is too long"},
        {"dest too long", 2, src_.c_str(), longPath.c_str(), ini_.c_str(), false, false, -15,
         "InstallUninstallUpgrade: Incorrect params, dest path string is too long"},
        {"longest source fits", 0, longest.c_str(), dest_.c_str(), ini_.c_str(), false, false, -11,
         "InstallUninstallUpgrade: Can\xB4t access to source path"},
        {"missing source", 0, missing.c_str(), dest_.c_str(), ini_.c_str(), false, false, -11,
         "InstallUninstallUpgrade: Can\xB4t access to source path"},
        {"missing script", 0, src_.c_str(), dest_.c_str(), missingIni.c_str(), false, false, -13,
         "InstallUninstallUpgrade: Can\xB4t access to ini file"},
        {"uninstall never looks at a source", 1, nullptr, dest_.c_str(), missingIni.c_str(), false,
         false, -13, "InstallUninstallUpgrade: Can\xB4t access to ini file"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The texts pile up from call to call, and the check below compares the whole list.
        ClearDebugTexts();
        // A fresh word for the row, so that a code left by the row before cannot pass for this
        // one's.
        int32_t word = 12345;
        // nullKey wins over wrongKey.
        const void* key = r.nullKey ? nullptr : r.wrongKey ? wrongKey_ : key_;
        int32_t result = -1;
        switch (r.mode) {
            case 0:
                result = ZOR_Install(r.source, r.dest, r.ini, kDebug | 7, &word, key);
                break;
            case 1:
                result = ZOR_Uninstall(r.ini, r.dest, kDebug | 7, &word, key);
                break;
            default:
                // A null destination would send ZOR_Upgrade to the registry for a path before the
                // driver is entered. Putting dest_ in its place keeps the row about the argument
                // it names.
                result = ZOR_Upgrade(r.source, r.dest ? r.dest : dest_.c_str(), r.ini, kDebug | 7,
                                     &word, key);
                break;
        }
        // The return value says only that the call failed; the reason is in the word.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(word, r.word);
        // Exactly two texts: the first failed check ends the call, before "Preconditions Fin" is
        // sent.
        EXPECT_EQ(debugTexts(), (std::vector<std::string>{kPre, r.debug}));
        EXPECT_FALSE(machine().Exists(dest_)) << "nothing is created";
        // The call passed kDebug | 7 and its texts came out, yet the stored flags are still 0, so
        // during the checks the debug bit is taken from the argument.
        EXPECT_EQ(zor::Run().SetupFlags, 0u) << "the run state is not touched";
    }
}

TEST_F(DriverTest, ChecksWithoutTheDebugBitAreSilentAndANullWordIsNotWritten) {
    // The other arguments would pass the checks, so it is the null word that makes this call fail.
    // With nowhere to put a code, the 0 returned is the caller's one sign of it.
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(), 7, nullptr, key_), 0);
    int32_t word = 12345;
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), "", 7, &word, key_), 0);
    // Leaving out the debug bit silences the text but not the code.
    EXPECT_EQ(word, -15);
    EXPECT_TRUE(debugTexts().empty());
}

TEST_F(DriverTest, DestinationThatCannotBeCreatedOrLogThatCannotBeOpened) {
    // Texts that both failures below have in common, up to the attempt to open the log. Each case
    // adds its own ending to a copy.
    const std::vector<std::string> init = {
        kPre,
        "InstallUninstallUpgrade: Preconditions Fin",
        "InstallUninstallUpgrade: var initialization ini",
        "InstallUninstallUpgrade: var initialization fin",
        "InstallUninstallUpgrade: Operations ini",
        "InstallUninstallUpgrade: Flag ZORSETUP_DONTCREATE_LOG is not marked. Trying to open or "
        "create log file"};
    // A file stands where a directory of the destination should be.
    ASSERT_TRUE(machine().WriteFile(Scratch() + "file", "x"));
    const std::string blocked = Scratch() + "file\\sub";
    EXPECT_EQ(ZOR_Install(src_.c_str(), blocked.c_str(), ini_.c_str(), kDebug | 1, &word_, key_),
              0);
    // -14 stands for the destination directory, while the log file has its own code, -16, further
    // down.
    EXPECT_EQ(word_, -14);
    std::vector<std::string> expected = init;
    expected.push_back("InstallUninstallUpgrade: Couldn\xB4t create dest path");
    expected.push_back("InstallUninstallUpgrade: Operations fin");
    // Between the driver's texts, CrearDirectorio's own failure line.
    std::vector<std::string> driverTexts;
    for (const std::string& t : debugTexts()) {
        // rfind with position 0 tests for a prefix: it can match at the start of the text and
        // nowhere else.
        if (t.rfind("InstallUninstallUpgrade:", 0) == 0) {
            driverTexts.push_back(t);
        }
    }
    EXPECT_EQ(driverTexts, expected);
    // The path is stored with its closing backslash before the directory is made, so it stays in
    // the run state although the operation failed.
    EXPECT_EQ(std::string(zor::Run().DestPath), blocked + "\\") << "the run state was set";

    // The log's name is taken by a directory.
    ClearDebugTexts();
    // MakeDirs makes dest_ as well, so the directory step succeeds and the log file is the one
    // thing that can fail.
    ASSERT_TRUE(machine().MakeDirs(dest_ + "ZORSetup.log"));
    EXPECT_EQ(ZOR_Upgrade(src_.c_str(), dest_.c_str(), ini_.c_str(), kDebug | 1, &word_, key_), 0);
    EXPECT_EQ(word_, -16);
    expected = init;
    expected.push_back("InstallUninstallUpgrade: Couldn\xB4t open or create log file");
    expected.push_back("InstallUninstallUpgrade: Operations fin");
    // No filter is needed this time: the destination exists, so CrearDirectorio has no failure to
    // report between the driver's texts.
    EXPECT_EQ(debugTexts(), expected);
    EXPECT_FALSE(zor::Run().LogFile);
}

TEST_F(DriverTest, WithoutLogTheDestinationIsNotCreatedYetTheRunIsDone) {
    // Used by the second call alone. The first passes ZORSETUP_DONTCREATE_LOG without an EXECUTE
    // bit, so the script's two files are not taken up.
    const uint32_t flags = ZORSETUP_DONTCREATE_LOG | ZORSETUP_EXECUTE_COPYFILES_OPERATIONS;
    const std::string dest = Scratch() + "d1\\d2";
    // The files' own directory is made by the copy decision, not by the
    // driver: a script without entries shows the driver alone.
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest.c_str(), ini_.c_str(), ZORSETUP_DONTCREATE_LOG, &word_,
                          key_),
              1);
    // Finding nothing to do counts as success: the call returns 1 and the word says why no work
    // was done.
    EXPECT_EQ(word_, NoEntries);
    // Looking at the upper level is enough, since d2 cannot exist without d1.
    EXPECT_FALSE(machine().Exists(Scratch() + "d1"));

    // With the destination in place, the run differs from a normal one just in having no log file.
    ASSERT_TRUE(machine().MakeDirs(dest_));
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(), flags | kDebug, &word_, key_),
              1);
    EXPECT_EQ(word_, 0);
    EXPECT_EQ(machine().ReadFile(dest_ + "agent.dll"), "dll");
    EXPECT_FALSE(machine().Exists(dest_ + "ZORSetup.log"));
    const std::vector<std::string>& texts = debugTexts();
    // Guards the fixed indexes below. Texts 0 to 4 are the driver's opening ones, 5 tells of the
    // log flag and 6 is the first log text.
    ASSERT_GE(texts.size(), 7u);
    EXPECT_EQ(texts[5], "InstallUninstallUpgrade: Flag ZORSETUP_DONTCREATE_LOG is marked");
    EXPECT_EQ(texts.back(), "InstallUninstallUpgrade: Operations fin");
    // The log texts still reach the debug output.
    EXPECT_EQ(texts[6], "<InstallUninstallUpgradeFromIni> Inicio Funci\xF3n");
}

TEST_F(DriverTest, HeaderAndBannerOfARunWithoutEntries) {
    // Gives the "Defined variables:" part of the header one line to show.
    ASSERT_TRUE(ZOR_DefineSetupVariable("InstallPath", "C:\\Zorvik\\", 0));
    const std::string dest = Scratch() + "dest";  // no backslash
    // Two comparison bits and no EXECUTE bit. The header prints them as one decimal number:
    // 8388608 + 131072 = 8519680.
    const uint32_t flags =
        ZORSETUP_CHECK_FILES_VERSION_AND_TIME | ZORSETUP_REPLACE_IF_DESTFILETIMENEWER;
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest.c_str(), ini_.c_str(), flags, &word_, key_), 1);
    EXPECT_EQ(word_, NoEntries);
    // The run state gets the missing backslash, while the header below still shows DestPath as the
    // caller wrote it. The source already ends in one and is stored unchanged.
    EXPECT_EQ(std::string(zor::Run().DestPath), dest + "\\");
    EXPECT_EQ(std::string(zor::Run().SourcePath), src_);
    // The expected log is put together in three parts: this head, a line for each flag name, and
    // the tail with the variables and the end of the run.
    std::vector<std::string> expected = {
        "",
        At(0, "******INSTALL START******"),
        At(0, "\t[" + src_ + "ZORSetup.dll]\t\tDATE"),
        "",  // texts that end in a line end leave an empty line before the next entry
        At(0, "Calling parameters:"),
        "\tSourcePath=" + src_,
        "\tDestPath=" + dest,
        "\tIniFilePath=" + ini_,
        "\tdwFlag=8519680",
        "",
        At(0, "OS Data:"),
        "\t- Version: VISTA64 (6.1)",
        "\t- Platform: NT",
        "\t- Processor Architecture: 64",
        "",
        At(0, "Flags state:"),
    };
    // The order matters, because the lines are compared by position. A flag added to the header
    // needs its name at the same place here.
    const char* names[] = {"EXECUTE_COPYFILES_OPERATIONS",
                           "EXECUTE_INSTALL_SERVICES_OPERATIONS",
                           "EXECUTE_REGISTRY_OPERATIONS",
                           "IGNORE_IF_ERRORINSTALLINGSRV",
                           "DONTCREATE_LOG",
                           "SHOWOUTPUTDEBUGSTRING",
                           "CHECK_FILES_VERSION_AND_TIME",
                           "REPLACE_IF_CANTGETFILEVERSION",
                           "IGNORE_IF_CANTGETFILEVERSION",
                           "REPLACE_IF_DESTFILEVERSIONNEWER",
                           "IGNORE_IF_DESTFILEVERSIONNEWER",
                           "REPLACE_IF_SAMEVERSION",
                           "IGNORE_IF_SAMEVERSION",
                           "REPLACE_IF_CANTGETFILETIME",
                           "IGNORE_IF_CANTGETFILETIME",
                           "REPLACE_IF_DESTFILETIMENEWER",
                           "IGNORE_IF_DESTFILETIMENEWER",
                           "REPLACE_IF_SAMETIME",
                           "IGNORE_IF_SAMETIME",
                           "IGNORE_IF_CANTCOPYFILE",
                           "IGNORE_IF_FILEDATAINCORRECT",
                           "IGNORE_IF_CANTACCESSSRCFILE",
                           "IGNORE_IF_CANTACCESSDESTPATH",
                           "IGNORE_IF_ERRORCHECKING",
                           "DELETE_TEMP_FILESANDREGENTRIES",
                           "DELETE_ALL_SRCFILES"};
    for (const char* n : names) {
        const std::string name = n;
        // These two names must match the flags passed above; the other names are expected with
        // "=0".
        const bool on =
            name == "CHECK_FILES_VERSION_AND_TIME" || name == "REPLACE_IF_DESTFILETIMENEWER";
        expected.push_back("\t- ZORSETUP_" + name + "=" + (on ? "1" : "0"));
    }
    // The run still ends with the success banner, although the line before it says that the script
    // has no entries. Three empty lines close the log.
    const std::vector<std::string> tail = {
        "",
        At(0, "Defined variables:"),
        "\tInstallPath=C:\\Zorvik\\",
        "",
        At(0, "<InstallUninstallUpgradeFromIni> Inicio Funci\xF3n"),
        At(1, "[Obteniendo n\xFAmero de elementos a instalar y reservando memoria]"),
        At(2, "[There are no entries in ini file]"),
        At(0, "******INSTALL SUCCESSFUL: NeedReboot=FALSE******"),
        "",
        "",
        "",
    };
    expected.insert(expected.end(), tail.begin(), tail.end());
    ExpectSameLines(LogLines(machine().ReadFile(dest + "\\ZORSetup.log").value_or("")), expected);
}

TEST_F(DriverTest, TwoRunsAppendToOneLogEachWithItsOwnStartAndBanner) {
    const uint32_t flags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS;
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(), flags, &word_, key_), 1);
    // Kept so that the second run can be shown to leave these bytes alone and can be cut out of
    // the joined log.
    const std::string first = Log();
    ASSERT_NE(first.find("******INSTALL SUCCESSFUL: NeedReboot=FALSE******"), std::string::npos);
    EXPECT_EQ(ZOR_Uninstall(ini_.c_str(), dest_.c_str(), flags, &word_, key_), 1);
    EXPECT_EQ(word_, 0);
    const std::string both = Log();
    // Asserted, because the substr below takes the second run to start exactly where the first
    // one's text ended.
    ASSERT_EQ(both.compare(0, first.size(), first), 0) << "the first run's log stays as it was";
    const std::vector<std::string> second = LogLines(both.substr(first.size()));
    ASSERT_GE(second.size(), 8u);
    // An entry begins with a line end, so the part added by the second run starts with an empty
    // line.
    EXPECT_EQ(second[0], "");
    EXPECT_EQ(second[1], At(0, "******UNNINSTALL START******"));
    EXPECT_EQ(second[2], At(0, "\t[ZORSetup.dll]\t\tDATE")) << "no source in an uninstall";
    // The missing source is printed as "(null)"; the line is kept, so the header has the same
    // layout for both operations.
    EXPECT_EQ(second[5], "\tSourcePath=(null)");
    // Fourth from the end, because three empty lines follow the banner.
    EXPECT_EQ(second[second.size() - 4],
              At(0, "******UNNINSTALL SUCCESSFUL: NeedReboot=FALSE******"));
    // The uninstall removes the installed file but leaves the log beside it, which was read above.
    EXPECT_FALSE(machine().Exists(dest_ + "agent.exe"));
}

TEST_F(DriverTest, AFailedRunEndsWithTheErrorBanner) {
    // The second file is missing: the copy decision fails the file step.
    machine().Remove(src_ + "agent.dll");
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(),
                          ZORSETUP_EXECUTE_COPYFILES_OPERATIONS, &word_, key_),
              0);
    // The source directory and the script exist, so the checks at the start pass; -7 comes from
    // the file step itself.
    EXPECT_EQ(word_, -7);
    const std::vector<std::string> lines = LogLines(Log());
    ASSERT_GE(lines.size(), 6u);
    // Counted from the end: three empty lines, the banner at 4, the end of the function at 5 and
    // the failed step at 6. A line added to the end of the log moves these indexes.
    EXPECT_EQ(lines[lines.size() - 6], At(1, "[Fin instalaci\xF3n]") + "[ERROR]");
    EXPECT_EQ(lines[lines.size() - 5], At(0, "<InstallUninstallUpgradeFromIni> Fin Funci\xF3n"));
    EXPECT_EQ(lines[lines.size() - 4],
              At(0,
                 "******ERROR: Error Code=\"-7\" Error description=\"Couldn\xB4t install "
                 "files.\"******"));
}

// One recorded callback call. The text is copied into a string, so the checks made after the
// operation do not depend on how long the library keeps its buffer.
struct ProgressCall {
    int32_t total;
    int32_t done;
    std::string text;
    void* context;
};

void ZORAPI Record(int32_t total, int32_t done, const char* text, void* context) {
    // The context comes back as it was registered, so it must be the address of a vector of this
    // type. It is recorded too, for the test to compare.
    auto* calls = static_cast<std::vector<ProgressCall>*>(context);
    calls->push_back({total, done, text, context});
}

TEST_F(DriverTest, ProgressCallsCarryTotalsAndTexts) {
    // The library keeps this address until another callback is registered, so the vector has to
    // outlive the operations run in between.
    std::vector<ProgressCall> calls;
    ASSERT_EQ(ZOR_RegisterProgressCallback(&Record, &calls), 1);
    const uint32_t flags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS;
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(), flags, &word_, key_), 1);
    // One call for the start and one after that for each of the two files.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "Installation start");
    EXPECT_EQ(calls[1].text, "Copying file: Operation 1/2.\n");
    EXPECT_EQ(calls[2].text, "Copying file: Operation 2/2.\n");
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].total, 2);
        // The start reports 0 done, the first file 1 and the second 2, so the last call has done
        // equal to total.
        EXPECT_EQ(calls[i].done, static_cast<int32_t>(i));
        EXPECT_EQ(calls[i].context, &calls);
    }
    // The same start text for an uninstall; a NULL callback stops the calls
    // while the counters move on.
    calls.clear();
    // Nothing is registered again: the callback stays in force from one operation to the next.
    EXPECT_EQ(ZOR_Uninstall(ini_.c_str(), dest_.c_str(), flags, &word_, key_), 1);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "Installation start");
    EXPECT_EQ(calls[2].text, "Deleting file: Operation 2/2.\n");
    calls.clear();
    ASSERT_EQ(ZOR_RegisterProgressCallback(nullptr, nullptr), 1);
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(), flags, &word_, key_), 1);
    EXPECT_TRUE(calls.empty());
    // The run state counts down where the callback counts up: 2 operations in total and 0
    // remaining is the same state as 2 of 2 done.
    EXPECT_EQ(zor::Run().ProgressTotal, 2);
    EXPECT_EQ(zor::Run().ProgressRemaining, 0);
}

}  // namespace
}  // namespace zor::test

namespace zor::test {
namespace {

// ZOR_Upgrade without a destination takes the product's directory from
// HKLM\SOFTWARE\Kellmar\Zorvik, value "MainPath".
class MainPathTest : public DriverTest {
  protected:
    // Cleaning beforehand as well keeps a key left by an interrupted run from deciding the "no
    // value" row.
    void SetUp() override {
        DriverTest::SetUp();
        Clean();
    }
    void TearDown() override {
        // Cleans before the base class takes its environment down, so that a stored path does not
        // reach the next test.
        Clean();
        DriverTest::TearDown();
    }
    void Clean() {
        machine().RemoveRegistryTree(os::kHkeyLocalMachine, "SOFTWARE\\Kellmar\\Zorvik");
        machine().RemoveRegistryTree(os::kHkeyLocalMachine, "SOFTWARE\\Kellmar");
    }
    // Stores exactly the bytes given, with no terminator added, so that a row can leave it out,
    // pad it or follow it with other bytes. A failed ASSERT leaves just this helper, not the test
    // that called it.
    void SetMainPath(os::DWORD type, const std::string& bytes) {
        os::HKEY k = nullptr;
        ASSERT_EQ(os::Registry().RegCreateKeyExA(os::kHkeyLocalMachine, "SOFTWARE\\Kellmar\\Zorvik",
                                                 os::kKeyAllAccess, &k, nullptr),
                  0u);
        EXPECT_EQ(os::Registry().RegSetValueExA(k, "MainPath", type,
                                                reinterpret_cast<const os::BYTE*>(bytes.data()),
                                                static_cast<os::DWORD>(bytes.size())),
                  0u);
        os::Registry().RegCloseKey(k);
    }
};

TEST_F(MainPathTest, OnlyAStringReadWholeIsUsed) {
    const std::string dest = Scratch() + "product";
    // "used" tells whether the stored value is taken as the destination. If it is not, the upgrade
    // must fail before the driver starts.
    struct Row {
        const char* what;
        bool set;
        os::DWORD type;
        std::string bytes;
        bool used;
    };
    // Type 1 is REG_SZ and 2 is REG_EXPAND_SZ. NULs at the end are ignored, but what comes before
    // them must be non-empty and hold no NUL. The long value takes 3 + 252 + 1 = 256 bytes and is
    // refused. Keep the refused rows first: the debug texts are not cleared between rows, and a
    // used row leaves driver texts that a later refused row would find.
    const Row rows[] = {
        {"no value", false, 1, "", false},
        {"empty string", true, 1, std::string(1, '\0'), false},
        {"expandable string", true, 2, dest + std::string(1, '\0'), false},
        {"longer than the buffer", true, 1, "C:\\" + std::string(252, 'a') + std::string(1, '\0'),
         false},
        {"NUL padding alone", true, 1, std::string(4, '\0'), false},
        {"a NUL followed by other bytes", true, 1,
         dest + std::string(1, '\0') + "x" + std::string(1, '\0'), false},
        {"a string", true, 1, dest + std::string(1, '\0'), true},
        {"a string stored without its terminator", true, 1, dest, true},
        {"a string padded with NULs", true, 1, dest + std::string(6, '\0'), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Clean();
        // A used row creates this directory for its log, and the refused rows check that it does
        // not exist.
        machine().Remove(dest);
        if (r.set) {
            SetMainPath(r.type, r.bytes);
        }
        int32_t word = 12345;
        // kDebug carries no operation bit, so a run that does start ends with NoEntries. It also
        // makes the driver's texts visible, which gives their absence a meaning in the refused
        // rows.
        const int32_t result =
            ZOR_Upgrade(src_.c_str(), nullptr, ini_.c_str(), kDebug, &word, key_);
        if (r.used) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(word, NoEntries);
            // The log's place shows that the stored path became the destination, with a backslash
            // added before the file name.
            EXPECT_TRUE(machine().Exists(dest + "\\ZORSetup.log"));
        } else {
            EXPECT_EQ(result, 0);
            // Unlike a null argument found by the driver, which sets -15, this failure leaves the
            // caller's word as it was.
            EXPECT_EQ(word, 12345) << "the word is not written";
            EXPECT_FALSE(machine().Exists(dest));
            for (const std::string& t : debugTexts()) {
                EXPECT_EQ(t.find("InstallUninstallUpgrade"), std::string::npos)
                    << "the driver is not entered";
            }
        }
    }
}

}  // namespace
}  // namespace zor::test

namespace zor::test {
namespace {

TEST_F(DriverTest, ScriptsThatCannotBeReadEndWithTheReadError) {
    struct Row {
        const char* what;
        std::string script;
        std::string line;
    };
    // The two scripts stop at different passes. The first already fails while the entries are
    // counted; the second gets through that and fails when its line, with two equals signs, is
    // loaded.
    const Row rows[] = {
        {"a plug-in list line without its =",
         "[MANAGERS]\r\nAgent=1\r\n[MANAGER_PLUGINS_Agent]\r\nReports\r\n",
         At(2, "[GetNumFileKeySrvStoredInIni returns FALSE. Error reading ini file]")},
        {"a file line the parser refuses",
         "[MANAGERS]\r\nAgent=1\r\n[MANAGER_Agent_COMMON]\r\na.exe=b.exe=c.exe\r\n",
         At(2, "[GetIniFileData returns FALSE. Error reading ini file]")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Runs append to an existing log, so the old one must go for the lines to belong to this
        // row.
        machine().Remove(dest_);
        ASSERT_TRUE(machine().WriteFile(ini_, r.script));
        EXPECT_EQ(ZOR_Upgrade(src_.c_str(), dest_.c_str(), ini_.c_str(),
                              ZORSETUP_EXECUTE_COPYFILES_OPERATIONS, &word_, key_),
                  0);
        // The source holds no a.exe, yet the code is -10 and not -7: reading the script fails
        // before the files are looked at.
        EXPECT_EQ(word_, -10);
        const std::vector<std::string> lines = LogLines(Log());
        ASSERT_GE(lines.size(), 5u);
        // The read error stands right before the banner, with no "Fin Funci\xF3n" line between
        // them, unlike a run that fails in the file step.
        EXPECT_EQ(lines[lines.size() - 5], r.line);
        EXPECT_EQ(lines[lines.size() - 4],
                  At(0,
                     "******ERROR: Error Code=\"-10\" Error description=\"Couldn\xB4t read ini "
                     "file. Probably had sintax errors.\"******"));
    }
}

}  // namespace
}  // namespace zor::test

namespace zor::test {
namespace {

// A bare script name is read where the existence check finds it, in the
// current directory (the profile reader alone would look for it in the
// Windows directory).
TEST_F(DriverTest, ABareScriptNameIsReadFromTheCurrentDirectory) {
    const std::string name = "zordrivertest.ini";
    char full[300];
    os::DWORD error = 0;
    // Resolves the bare name against the current directory, to learn where the test has to put the
    // script.
    const os::DWORD n = os::Files().GetFullPathNameA(name.c_str(), full, sizeof full, &error);
    ASSERT_GT(n, 0u) << error;
    // If the buffer is too small, the call returns the size it needs instead of a length, so a
    // value of 300 or more means that full was not filled.
    ASSERT_LT(n, sizeof full);
    ASSERT_TRUE(machine().WriteFile(full, kTwoFiles));
    EXPECT_EQ(ZOR_Install(src_.c_str(), dest_.c_str(), name.c_str(),
                          ZORSETUP_EXECUTE_COPYFILES_OPERATIONS, &word_, key_),
              1);
    // The file lies in the current directory and not under Scratch(), so the test removes it
    // itself, before the checks on the result.
    machine().Remove(full);
    // A reader that looked in another directory would find no sections, and the word would then be
    // NoEntries.
    EXPECT_EQ(word_, 0) << "the script's entries were read";
    EXPECT_EQ(machine().ReadFile(dest_ + "agent.exe"), "exe");
    // The header names the script as the caller gave it.
    EXPECT_NE(Log().find("\tIniFilePath=" + name + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zor::test

namespace zor::test {
namespace {

// An operation reads its script from disc once and answers every section
// from that copy: the file is opened once, asked about once per pass and
// never handed to the profile reader; the run and its log are as before.
TEST_F(DriverTest, AnOperationReadsItsScriptOnce) {
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "install" : "uninstall");
        // The uninstall therefore starts without installed files, and it still has to end with 0.
        // The log read below also holds one run.
        machine().Remove(dest_);
        std::vector<os::FaultInjector::Call> calls;
        faults().Record(&calls);
        const int32_t done =
            mode == 0 ? ZOR_Install(src_.c_str(), dest_.c_str(), ini_.c_str(),
                                    ZORSETUP_EXECUTE_COPYFILES_OPERATIONS, &word_, key_)
                      : ZOR_Uninstall(ini_.c_str(), dest_.c_str(),
                                      ZORSETUP_EXECUTE_COPYFILES_OPERATIONS, &word_, key_);
        // Stops the recording before the test reads the log itself, and before the local vector
        // goes away.
        faults().Record(nullptr);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(word_, 0);
        int opens = 0, asks = 0, sections = 0;
        for (const auto& c : calls) {
            // The comparison gives 0 or 1, so adding it counts the matching calls. The path must
            // equal ini_ exactly, which keeps opens of the log and of the copied files out.
            opens += c.op == "CreateFileA" && c.argument == ini_;
            asks += c.op == "GetFileAttributesExA" && c.argument == ini_;
            sections += c.op == "GetPrivateProfileSectionA";
        }
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(asks, 3) << "the sizing, the counting and the loading pass";
        EXPECT_EQ(sections, 0);
        const std::string log = Log();
        // A file name from the script in the log shows that the entries were really read, so the
        // low counts do not come from a run that did nothing.
        EXPECT_NE(log.find(mode == 0 ? "agent.dll" : "agent.exe"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace zor::test
