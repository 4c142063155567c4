// Hostile input through the operation exports: every pointer missing,
// paths around and far beyond the run state's buffers, scripts that are no
// scripts, variables of extreme length, self-referring references, and a
// progress callback that calls back into the library.
#include <cstring>
#include <string>
#include <vector>

#include "api/access.h"
#include "base/runstate.h"
#include "platform/platform.h"
#include "support/run_log.h"
#include "support/test_env.h"
#include "zorset.h"

namespace zor::test {
namespace {

constexpr uint32_t kHostileKinds = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                                   ZORSETUP_EXECUTE_REGISTRY_OPERATIONS |
                                   ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS;

const char kOneFile[] =
    "[MANAGERS]\r\nAgent=1\r\n[MANAGER_Agent_COMMON]\r\nagent.exe=agent.exe\r\n";

class HostileInputTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        std::memcpy(key_, LibraryAccessKey, sizeof key_);
        src_ = Scratch() + "src\\";
        dest_ = Scratch() + "dest\\";
        ini_ = Scratch() + "setup.ini";
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().WriteFile(ini_, kOneFile));
        ASSERT_TRUE(machine().WriteFile(src_ + "agent.exe", "exe"));
    }
    void TearDown() override {
        ZOR_RegisterProgressCallback(nullptr, nullptr);
        TestEnv::TearDown();
    }
    std::string Log() { return machine().ReadFile(dest_ + "ZORSetup.log").value_or(""); }
    int32_t Install(const std::string& ini) {
        return ZOR_Install(src_.c_str(), dest_.c_str(), ini.c_str(), kHostileKinds, &word_, key_);
    }

    uint8_t key_[16];
    std::string src_, dest_, ini_;
    int32_t word_ = 12345;
};

// Each export with each of its pointers missing in turn, the others sound.
TEST_F(HostileInputTest, EveryMissingPointerOfEveryOperationIsTheParameterError) {
    enum Arg { kSource, kDest, kIni, kWord, kKey };
    struct Row {
        const char* what;
        int mode;
        Arg missing;
    };
    const Row rows[] = {
        {"install source", 0, kSource}, {"install dest", 0, kDest},   {"install script", 0, kIni},
        {"install word", 0, kWord},     {"install key", 0, kKey},     {"uninstall dest", 1, kDest},
        {"uninstall script", 1, kIni},  {"uninstall word", 1, kWord}, {"uninstall key", 1, kKey},
        {"upgrade source", 2, kSource}, {"upgrade script", 2, kIni},  {"upgrade word", 2, kWord},
        {"upgrade key", 2, kKey},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int32_t word = 12345;
        const char* source = r.missing == kSource ? nullptr : src_.c_str();
        const char* dest = r.missing == kDest ? nullptr : dest_.c_str();
        const char* ini = r.missing == kIni ? nullptr : ini_.c_str();
        int32_t* wordPointer = r.missing == kWord ? nullptr : &word;
        const void* key = r.missing == kKey ? nullptr : key_;
        int32_t result = -1;
        if (r.mode == 0) {
            result = ZOR_Install(source, dest, ini, kHostileKinds, wordPointer, key);
        } else if (r.mode == 1) {
            result = ZOR_Uninstall(ini, dest, kHostileKinds, wordPointer, key);
        } else {
            result = ZOR_Upgrade(source, dest, ini, kHostileKinds, wordPointer, key);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(word, r.missing == kWord ? 12345 : -15) << "a missing word is not written";
        EXPECT_FALSE(machine().Exists(dest_)) << "nothing is created";
    }
    // The variable functions refuse a missing name or value.
    EXPECT_EQ(ZOR_DefineSetupVariable(nullptr, "v", 1), 0);
    EXPECT_EQ(ZOR_DefineSetupVariable("n", nullptr, 1), 0);
    EXPECT_EQ(ZOR_DeleteSetupVariable(nullptr), 0);
    EXPECT_EQ(ZOR_RegisterProgressCallback(nullptr, nullptr), 1);
}

// A path that does not fit the run state's buffers is refused with the
// parameter error, never cut to another directory; the script path too.
TEST_F(HostileInputTest, OverLongPathsAreRefusedNeverCut) {
    const std::string base = Scratch();
    auto path = [&](size_t length) { return "C:\\" + std::string(length - 3, 'p'); };
    struct Row {
        const char* what;
        std::string source, dest, ini;
        int32_t word;
    };
    const Row rows[] = {
        // 259 characters with the backslash the run state adds make 260:
        // one too many for the buffer with its terminator.
        {"source of 259", path(259), dest_, ini_, -15},
        {"source of 259 ending in a backslash", path(258) + "\\", dest_, ini_, -11},
        {"source of 260", path(260), dest_, ini_, -15},
        {"source of 4000", path(4000), dest_, ini_, -15},
        {"dest of 259", src_, path(259), ini_, -15},
        {"dest of 260", src_, path(260), ini_, -15},
        {"dest of 4000", src_, path(4000), ini_, -15},
        {"script of 259", src_, dest_, path(259), -13},
        {"script of 260", src_, dest_, path(260), -13},
        {"script of 261", src_, dest_, path(261), -15},
        {"script of 4000", src_, dest_, path(4000), -15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int32_t word = 12345;
        EXPECT_EQ(ZOR_Install(r.source.c_str(), r.dest.c_str(), r.ini.c_str(), kHostileKinds, &word,
                              key_),
                  0);
        EXPECT_EQ(word, r.word);
        EXPECT_EQ(zor::Run().SetupFlags, 0u) << "the run state is not touched";
        word = 12345;
        EXPECT_EQ(ZOR_Upgrade(r.source.c_str(), r.dest.c_str(), r.ini.c_str(), kHostileKinds, &word,
                              key_),
                  0);
        EXPECT_EQ(word, r.word);
    }
}

// A directory passes the system's existence check; read as a script it
// would yield no entries and report a success that did nothing. It is a
// missing script.
TEST_F(HostileInputTest, AScriptThatIsADirectoryIsAMissingScript) {
    const std::string folder = Scratch() + "setup.ini";
    ASSERT_TRUE(machine().Remove(folder));
    ASSERT_TRUE(machine().MakeDirs(folder + "\\"));
    for (const std::string& name : {folder, folder + "\\"}) {
        SCOPED_TRACE(name);
        word_ = 12345;
        EXPECT_EQ(Install(name), 0);
        EXPECT_EQ(word_, -13);
        word_ = 12345;
        EXPECT_EQ(ZOR_Uninstall(name.c_str(), dest_.c_str(), kHostileKinds, &word_, key_), 0);
        EXPECT_EQ(word_, -13);
        EXPECT_FALSE(machine().Exists(dest_));
    }
}

// Bytes that are no script: a run that ends in the read error or in
// "no entries", with its banner, and never a crash.
TEST_F(HostileInputTest, ABinaryScriptEndsWithABanner) {
    std::string bytes;
    uint32_t x = 2463534242u;
    for (int i = 0; i < 65536; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.push_back(static_cast<char>(x & 0xFF));
    }
    // Some brackets and line ends among them, so that headers appear.
    for (size_t i = 0; i < bytes.size(); i += 97) {
        bytes[i] = "[]=\n%"[i % 5];
    }
    ASSERT_TRUE(machine().WriteFile(ini_, bytes));
    const int32_t result = Install(ini_);
    if (result == 1) {
        EXPECT_EQ(word_, NoEntries);
    } else {
        EXPECT_EQ(word_, -10);
    }
    const std::vector<std::string> lines = LogLines(Log());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[lines.size() - 4].find("******"), std::string::npos);
    EXPECT_FALSE(zor::Run().LogFile) << "the log is closed";
}

// A script of 100 MiB whose product is one file: read whole, in bounded
// time (the sections are read once each) and installed.
TEST_F(HostileInputTest, AHugeScriptIsReadWhole) {
    std::string script = kOneFile;
    script += "[NOTES]\r\n";
    const std::string line = "note=" + std::string(90, 'n') + "\r\n";
    while (script.size() < (100u << 20)) {
        script += line;
    }
    ASSERT_TRUE(machine().WriteFile(ini_, script));
    script.clear();
    script.shrink_to_fit();
    EXPECT_EQ(Install(ini_), 1);
    EXPECT_EQ(word_, 0);
    EXPECT_EQ(machine().ReadFile(dest_ + "agent.exe").value_or(""), "exe");
}

// A script saved in UTF-16 with its byte-order mark is read as the
// system's profile functions read it: as text.
TEST_F(HostileInputTest, AUtf16ScriptWithItsMarkIsReadAsText) {
    std::string wide = "\xFF\xFE";
    for (char c : std::string(kOneFile)) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    ASSERT_TRUE(machine().WriteFile(ini_, wide));
    EXPECT_EQ(Install(ini_), 1);
    EXPECT_EQ(word_, 0);
    EXPECT_EQ(machine().ReadFile(dest_ + "agent.exe").value_or(""), "exe");
}

// Names and values of any length are accepted; a reference to a value too
// long for a path fails the record's expansion (the read error), and a
// value that names itself is expanded once, never again.
TEST_F(HostileInputTest, ExtremeVariablesAndSelfReferences) {
    const std::string longName(100000, 'N');
    const std::string longValue = "C:\\" + std::string(100000, 'v');
    ASSERT_EQ(ZOR_DefineSetupVariable(longName.c_str(), "C:\\x", 0), 1);
    ASSERT_EQ(ZOR_DefineSetupVariable("Long", longValue.c_str(), 0), 1);
    ASSERT_EQ(ZOR_DefineSetupVariable("Loop", "%Loop%", 0), 1);

    ASSERT_TRUE(machine().WriteFile(
        ini_, std::string(kOneFile) + "[MANAGER_Agent_NT]\r\nagent.dll=%Long%agent.dll\r\n"));
    ASSERT_TRUE(machine().WriteFile(src_ + "agent.dll", "dll"));
    EXPECT_EQ(Install(ini_), 0);
    EXPECT_EQ(word_, -10);
    EXPECT_FALSE(machine().Exists(dest_ + "agent.exe"))
        << "a script that cannot be read is not run";

    const std::string key = "SOFTWARE\\ZORSetTest\\Hostile";
    machine().RemoveRegistryTree(os::kHkeyLocalMachine, key);
    ASSERT_TRUE(machine().WriteFile(ini_, std::string(kOneFile) +
                                              "[REGISTRY_ENTRIES_COMMON]\r\n"
                                              "KEY=HKEY_LOCAL_MACHINE\\" +
                                              key + "\r\nLoop=@REG_SZ@%Loop%\r\n"));
    EXPECT_EQ(Install(ini_), 1);
    EXPECT_EQ(word_, 0);
    os::HKEY k = nullptr;
    ASSERT_EQ(os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, key.c_str(), os::kKeyRead, &k),
              0u);
    char data[64] = "";
    os::DWORD size = sizeof data;
    os::DWORD type = 0;
    EXPECT_EQ(
        os::Registry().RegQueryValueExA(k, "Loop", &type, reinterpret_cast<os::BYTE*>(data), &size),
        0u);
    os::Registry().RegCloseKey(k);
    EXPECT_STREQ(data, "%Loop%\\") << "expanded once";
    machine().RemoveRegistryTree(os::kHkeyLocalMachine, key);
    machine().RemoveRegistryTree(os::kHkeyLocalMachine, "SOFTWARE\\ZORSetTest");
    EXPECT_EQ(ZOR_DeleteSetupVariable(longName.c_str()), 1);
    EXPECT_EQ(ZOR_DeleteSetupVariable("Long"), 1);
    EXPECT_EQ(ZOR_DeleteSetupVariable("Loop"), 1);
}

struct Reentry {
    const char* src = nullptr;
    const char* dest = nullptr;
    const char* ini = nullptr;
    const uint8_t* key = nullptr;
    int32_t* runningWord = nullptr;
    std::vector<int32_t> results;
    std::vector<int32_t> words;
    int calls = 0;
    int laterCalls = 0;
};

void ZORAPI Later(int32_t, int32_t, const char*, void* context) {
    ++static_cast<Reentry*>(context)->laterCalls;
}

// Tries every operation from inside the running one, once with a word of
// its own and once with the running operation's word; then registers
// another callback.
void ZORAPI Nested(int32_t, int32_t done, const char*, void* context) {
    auto* r = static_cast<Reentry*>(context);
    ++r->calls;
    if (done != 1) {
        return;
    }
    int32_t word = 12345;
    r->results.push_back(ZOR_Install(r->src, r->dest, r->ini, kHostileKinds, &word, r->key));
    r->words.push_back(word);
    word = 12345;
    r->results.push_back(ZOR_Uninstall(r->ini, r->dest, kHostileKinds, &word, r->key));
    r->words.push_back(word);
    word = 12345;
    r->results.push_back(ZOR_Upgrade(r->src, r->dest, r->ini, kHostileKinds, &word, r->key));
    r->words.push_back(word);
    r->results.push_back(
        ZOR_Install(r->src, r->dest, r->ini, kHostileKinds, r->runningWord, r->key));
    r->words.push_back(*r->runningWord);
    ZOR_RegisterProgressCallback(&Later, context);
}

// The library runs one operation at a time: a call from the progress
// callback returns 0 with the parameter error in its own word and leaves
// the running operation alone; registering another callback is allowed.
TEST_F(HostileInputTest, AnOperationFromTheProgressCallbackIsTurnedAway) {
    ASSERT_TRUE(machine().WriteFile(
        ini_, std::string(kOneFile) + "agent.dll=agent.dll\r\nagent.sys=agent.sys\r\n"));
    ASSERT_TRUE(machine().WriteFile(src_ + "agent.dll", "dll"));
    ASSERT_TRUE(machine().WriteFile(src_ + "agent.sys", "sys"));
    Reentry r;
    r.src = src_.c_str();
    r.dest = dest_.c_str();
    r.ini = ini_.c_str();
    r.key = key_;
    r.runningWord = &word_;
    ASSERT_EQ(ZOR_RegisterProgressCallback(&Nested, &r), 1);
    EXPECT_EQ(Install(ini_), 1);
    EXPECT_EQ(word_, 0) << "the running operation's word is left alone";
    EXPECT_EQ(r.results, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(r.words, (std::vector<int32_t>{-15, -15, -15, 0}));
    EXPECT_EQ(r.calls, 2) << "the start and the first file";
    EXPECT_EQ(r.laterCalls, 2) << "the new callback has the rest";
    for (const char* name : {"agent.exe", "agent.dll", "agent.sys"}) {
        EXPECT_TRUE(machine().Exists(dest_ + name)) << name;
    }
    const std::string log = Log();
    size_t starts = 0;
    for (size_t at = 0; (at = log.find("START******", at)) != std::string::npos; ++at) {
        ++starts;
    }
    EXPECT_EQ(starts, 1u) << "no nested run wrote to the log";
    EXPECT_FALSE(zor::Run().OperationRunning);
    // After the run, operations are welcome again.
    EXPECT_EQ(Install(ini_), 1);
}

// A wrong key with every other argument wrong too: -20, and nothing is
// touched, not even the run state of the last operation.
TEST_F(HostileInputTest, AWrongKeyWithEverythingElseWrongTouchesNothing) {
    ASSERT_EQ(Install(ini_), 1);
    const std::string lastDest = zor::Run().DestPath;
    const std::string logBefore = Log();
    uint8_t wrong[16];
    std::memcpy(wrong, key_, sizeof wrong);
    wrong[0] ^= 0x80;
    const std::string longPath = "C:\\" + std::string(4000, 'w');
    const std::string dir = Scratch() + "adir\\";
    ASSERT_TRUE(machine().MakeDirs(dir));
    int32_t word = 12345;
    EXPECT_EQ(ZOR_Install(longPath.c_str(), "", dir.c_str(), 0xFFFFFFFFu, &word, wrong), 0);
    EXPECT_EQ(word, -20);
    word = 12345;
    EXPECT_EQ(ZOR_Uninstall(longPath.c_str(), longPath.c_str(), 0xFFFFFFFFu, &word, wrong), 0);
    EXPECT_EQ(word, -20);
    word = 12345;
    EXPECT_EQ(ZOR_Upgrade("", dir.c_str(), "", 0xFFFFFFFFu, &word, wrong), 0);
    EXPECT_EQ(word, -20);
    EXPECT_EQ(std::string(zor::Run().DestPath), lastDest);
    EXPECT_EQ(zor::Run().SetupFlags, kHostileKinds);
    EXPECT_EQ(Log(), logBefore);
}

}  // namespace
}  // namespace zor::test
