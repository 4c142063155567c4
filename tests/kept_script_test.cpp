// The script read once per operation, on both backends: its sections come
// from the kept copy exactly as the platform's profile reader gives them
// (under Wine, the system's own reader is the reference), anything outside
// the model is the platform's call, and the file is asked about once per
// pass and read again when its size or time changed.
#include <string>
#include <vector>

#include "base/kept_script.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/platform.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

class KeptScriptTest : public TestEnv {
  protected:
    void SetUp() override {
        TestEnv::SetUp();
        zor::Run().OsKind = kOsXp;
    }
    std::string P(const std::string& name) const { return Scratch() + name; }

    struct Answer {
        os::DWORD rc;
        std::string bytes;  // the whole buffer
        bool operator==(const Answer& o) const { return rc == o.rc && bytes == o.bytes; }
    };
    static Answer Kept(const std::string& path, const char* section, os::DWORD size) {
        std::string buffer(size, '\x55');
        const os::DWORD rc = ReadScriptSection(path.c_str(), section, &buffer[0], size);
        return {rc, buffer};
    }
    static Answer Platform(const std::string& path, const char* section, os::DWORD size) {
        std::string buffer(size, '\x55');
        const os::DWORD rc = os::Profile().GetPrivateProfileSectionA(section, &buffer[0], size,
                                                                     path.c_str(), nullptr);
        return {rc, buffer};
    }
    // The calls made while work runs.
    template <typename Work>
    std::vector<os::FaultInjector::Call> Recorded(Work work) {
        std::vector<os::FaultInjector::Call> calls;
        faults().Record(&calls);
        work();
        faults().Record(nullptr);
        return calls;
    }
    static int Count(const std::vector<os::FaultInjector::Call>& calls, const char* op) {
        int n = 0;
        for (const auto& c : calls) {
            n += c.op == op ? 1 : 0;
        }
        return n;
    }
    // The calls of kind op made while work runs.
    template <typename Work>
    int Calls(const char* op, Work work) {
        return Count(Recorded(work), op);
    }
};

const char* const kSections[] = {"Sec", "SEC", " Sec ", "", "Other", "sec2", "Missing", "S"};
const os::DWORD kSizes[] = {3, 4, 7, 16, 100, 4096};

TEST_F(KeptScriptTest, SectionsOfTheKeptCopyAreThePlatformsAnswers) {
    const std::string texts[] = {
        "[Sec]\r\na=1\r\n[sec]\r\nb=2\r\n",
        ";c\r\n[ Sec ]\r\n  x = y  \r\n\tz\t=\t1\t\r\n",
        "top=1\n[Sec]\nq\n; note\n  ; indented\n#h\n=x\na=\n",
        "[Unclosed\r\n[Other] junk\r\nk=v\r\n[Sec]\r\n\r\n  \r\nz=\r\n",
        "[Sec]\r\na=1\r\na=2\r\nk=\"quoted ; not a comment\"\r\n[S]\r\nlast=1",
        "[Sec]\r\nhigh=\xE9\xE8\x80\x81\x9F\xFF\r\nnb=v\xA0\r\n\xA0lead=1\r\n[Other]\r\nx=1\r\n",
        "[Sec]\r\na=1\rb=2\r\nc=3\r\n[Other]\r\r\nd=4\r\n",
        "[Sec]\r\n" + std::string(600, 'k') + "=" + std::string(400, 'v') + "\r\n" +
            std::string(50, 'm') + "\r\n[sec2]\r\n" + std::string(900, 'w') + "\r\n",
        "",
        "no header at all\r\nkey=value\r\n",
    };
    int i = 0;
    for (const std::string& text : texts) {
        const std::string path = P("s" + std::to_string(i++) + ".ini");
        ASSERT_TRUE(machine().WriteFile(path, text));
        const KeptScript kept;
        const ScriptReadingPass pass;
        for (const char* section : kSections) {
            for (os::DWORD size : kSizes) {
                const Answer platform = Platform(path, section, size);
                int profileCalls = 0;
                Answer kept;
                profileCalls =
                    Calls("GetPrivateProfileSectionA", [&] { kept = Kept(path, section, size); });
                EXPECT_EQ(profileCalls, 0) << path << " [" << section << "] " << size;
                EXPECT_EQ(kept.rc, platform.rc) << path << " [" << section << "] " << size;
                EXPECT_EQ(kept.bytes, platform.bytes) << path << " [" << section << "] " << size;
            }
        }
    }
}

// A file of many sections, as a large script has: each name found in any
// letter case, the first of two sections of one name read, names that are
// a prefix or an extension of another and names the file lacks answered
// empty, as the platform answers them.
TEST_F(KeptScriptTest, ManySectionsAreFoundByNameAsThePlatformFindsThem) {
    std::string text;
    const int sections = 3000;
    for (int i = 0; i < sections; ++i) {
        text +=
            "[MANAGER_M" + std::to_string(i) + "_COMMON]\r\nf" + std::to_string(i) + ".dll=x\r\n";
        if (i % 7 == 0) {
            text += "[manager_m" + std::to_string(i) + "_common]\r\nlater=1\r\n";
        }
    }
    const std::string path = P("many.ini");
    ASSERT_TRUE(machine().WriteFile(path, text));
    const KeptScript kept;
    const ScriptReadingPass pass;
    for (int i = 0; i < sections; i += 29) {
        const std::string n = std::to_string(i);
        for (const std::string& section :
             {"MANAGER_M" + n + "_COMMON", "Manager_m" + n + "_Common",
              "MANAGER_M" + n + "_COMMONX", "MANAGER_M" + n + "_COMMO",
              "MANAGER_M" + n + "0000_COMMON", "PLUGIN_M" + n + "_NT"}) {
            const Answer platform = Platform(path, section.c_str(), 64);
            Answer answer;
            EXPECT_EQ(Calls("GetPrivateProfileSectionA",
                            [&] { answer = Kept(path, section.c_str(), 64); }),
                      0);
            EXPECT_EQ(answer.rc, platform.rc) << section;
            EXPECT_EQ(answer.bytes, platform.bytes) << section;
        }
    }
}

TEST_F(KeptScriptTest, WhatTheModelHasNotBeenShownIsThePlatformsCall) {
    const std::string texts[] = {
        "\xEF\xBB\xBF[Sec]\r\nu=\xC3\xA9\r\n",
        std::string("\xFF\xFE[\0S\0e\0c\0]\0\r\0\n\0a\0=\0\x31\0", 22),
        "[Sec]\r\na=1\r\n\x1A",
        "[Sec]\r\nff=v\x0C\r\n",
        std::string("[Sec]\r\na=1\0b\r\nc=2\r\n", 18),
        "[Sec]\r\n" + std::string(2000, 'x') + "=1\r\n",
    };
    int i = 0;
    for (const std::string& text : texts) {
        const std::string path = P("o" + std::to_string(i++) + ".ini");
        ASSERT_TRUE(machine().WriteFile(path, text));
        const KeptScript kept;
        const ScriptReadingPass pass;
        for (os::DWORD size : {os::DWORD{7}, os::DWORD{100}, os::DWORD{4096}}) {
            const Answer platform = Platform(path, "Sec", size);
            Answer answer;
            EXPECT_EQ(Calls("GetPrivateProfileSectionA", [&] { answer = Kept(path, "Sec", size); }),
                      1)
                << path;
            EXPECT_EQ(answer.rc, platform.rc) << path << " " << size;
            EXPECT_EQ(answer.bytes, platform.bytes) << path << " " << size;
        }
    }
    // A bare name (looked for in the Windows directory), the system's mapped
    // files, a missing script and a script of the 9x family: the platform.
    const std::string good = P("good.ini");
    ASSERT_TRUE(machine().WriteFile(good, "[Sec]\r\na=1\r\n"));
    for (const std::string& path : {std::string("zorkept.ini"), P("win.ini"), P("missing.ini")}) {
        if (path != "zorkept.ini") {
            machine().WriteFile(path == P("win.ini") ? path : P("other.ini"), "[Sec]\r\na=1\r\n");
        }
        const KeptScript kept;
        const ScriptReadingPass pass;
        EXPECT_EQ(Calls("GetPrivateProfileSectionA", [&] { Kept(path, "Sec", 100); }), 1) << path;
    }
    // A name the registry maps (as IniFileMapping maps the system's own
    // files), and a registry that cannot say whether it maps it.
    const std::string mapped = P("zorkeptmapped.ini");
    ASSERT_TRUE(machine().WriteFile(mapped, "[Sec]\r\na=1\r\n"));
    const std::string mapping =
        "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\ZORKEPTMAPPED.INI";
    os::HKEY key = nullptr;
    ASSERT_EQ(os::Registry().RegCreateKeyExA(os::kHkeyLocalMachine, mapping.c_str(),
                                             os::kKeyAllAccess, &key, nullptr),
              0u);
    os::Registry().RegCloseKey(key);
    {
        const KeptScript kept;
        const ScriptReadingPass pass;
        EXPECT_EQ(Calls("GetPrivateProfileSectionA", [&] { Kept(mapped, "Sec", 100); }), 1);
    }
    os::Registry().RegDeleteKeyA(os::kHkeyLocalMachine, mapping.c_str());
    {
        const KeptScript kept;
        const ScriptReadingPass pass;
        EXPECT_EQ(Calls("GetPrivateProfileSectionA", [&] { Kept(mapped, "Sec", 100); }), 0);
    }
    faults().Fail("RegOpenKeyExA", 5, "*IniFileMapping*");
    {
        const KeptScript kept;
        const ScriptReadingPass pass;
        EXPECT_EQ(Calls("GetPrivateProfileSectionA", [&] { Kept(mapped, "Sec", 100); }), 1);
    }
    faults().Clear();
    zor::Run().OsKind = kOs98;
    const KeptScript kept;
    const ScriptReadingPass pass;
    EXPECT_EQ(Calls("GetPrivateProfileSectionA", [&] { Kept(good, "Sec", 100); }), 1);
}

TEST_F(KeptScriptTest, TheFileIsReadOnceAndAgainWhenItsSizeOrTimeChanged) {
    const std::string path = P("script.ini");
    ASSERT_TRUE(machine().WriteFile(path, "[Sec]\r\na=1\r\n[Other]\r\nb=2\r\n"));
    const KeptScript kept;
    // The first pass: asked about once, read once, every section from it.
    std::vector<os::FaultInjector::Call> calls;
    {
        const ScriptReadingPass pass;
        calls = Recorded([&] {
            EXPECT_EQ(Kept(path, "Sec", 100).rc, 4u);
            EXPECT_EQ(Kept(path, "Other", 100).rc, 4u);
            EXPECT_EQ(Kept(path, "Missing", 100).rc, 0u);
            {
                const ScriptReadingPass nested;  // part of the same pass
                EXPECT_EQ(Kept(path, "Sec", 100).rc, 4u);
            }
        });
    }
    EXPECT_EQ(Count(calls, "CreateFileA"), 1);
    EXPECT_EQ(Count(calls, "GetFileAttributesExA"), 1);
    EXPECT_EQ(Count(calls, "GetPrivateProfileSectionA"), 0);
    // The next pass: asked about again, not read again.
    {
        const ScriptReadingPass pass;
        calls = Recorded([&] { EXPECT_EQ(Kept(path, "Other", 100).rc, 4u); });
    }
    EXPECT_EQ(Count(calls, "CreateFileA"), 0);
    EXPECT_EQ(Count(calls, "GetFileAttributesExA"), 1);
    int opens = 0;
    // Changed between passes: read again.
    ASSERT_TRUE(machine().WriteFile(path, "[Sec]\r\nlonger=1\r\n"));
    {
        const ScriptReadingPass pass;
        opens = Calls("CreateFileA", [&] {
            const Answer a = Kept(path, "Sec", 100);
            EXPECT_EQ(a.rc, 9u);
            EXPECT_EQ(a.bytes.substr(0, 11), std::string("longer=1\0\0", 10) + '\x55');
            EXPECT_EQ(Kept(path, "Other", 100).rc, 0u);
        });
    }
    EXPECT_EQ(opens, 1);
    // The same size at another time: read again too.
    ASSERT_TRUE(machine().WriteFile(path, "[Sec]\r\nlonger=2\r\n"));
    ASSERT_TRUE(machine().SetLastWriteTime(path, os::MakeFileTime(130000000000000000ull)));
    {
        const ScriptReadingPass pass;
        EXPECT_EQ(Kept(path, "Sec", 100).bytes.substr(0, 8), "longer=2");
    }
    // Outside a pass every read is the platform's.
    EXPECT_EQ(Calls("GetPrivateProfileSectionA", [&] { Kept(path, "Sec", 100); }), 1);
}

}  // namespace
}  // namespace zor::test
