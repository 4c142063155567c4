// The setup program end to end on the native build: zorsetup run as a
// user runs it, the simulated machine it leaves behind read back from its
// folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_registry_tree.h"
#include "platform/sim/sim_service_db.h"
#include "support/pe_fixture.h"
#include "zorsetup/zorsetup_run.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

// Each test prepares a disc, script or machine on the host, calls Run, and checks the exit code
// and printed text before comparing them with the files, registry values, services and pending
// renames in the machine's folder. Runs are separate processes, so what one leaves for the next
// passes through the folder machine_, and the steps inside a test depend on their order. Open
// builds a new SimMachine from that folder, so it has to be called after the run whose effect is
// wanted.
constexpr char kDest[] = "C:\\Program Files\\Zorvik";

// The static readers return placeholder text such as "none" or "<no key>" instead of failing, so
// that a mismatch shows in the assertion's message what was found.
class ZorsetupTest : public ProgramTest {
  protected:
    // The machine as it is now in its folder.
    std::unique_ptr<sim::SimMachine> Open() { return std::make_unique<sim::SimMachine>(machine_); }

    // Gives the file's version as four numbers with dots. The size is asked for first because the
    // caller supplies the buffer for the version data.
    static std::string Version(sim::SimMachine& m, const std::string& path) {
        sim::SimVersions versions(m);
        os::DWORD error = 0;
        const os::DWORD size = versions.GetFileVersionInfoSizeA(path.c_str(), &error);
        std::vector<char> data(size);
        os::VsFixedFileInfo info{};
        // The order matters: a size of 0 ends the test before anything is loaded, and the fixed
        // block is looked up only in data that loaded with result 0.
        if (size == 0 || versions.GetFileVersionInfoA(path.c_str(), size, data.data()) != 0 ||
            !versions.QueryFixedFileInfo(data.data(), &info)) {
            return "none";
        }
        // Each 32-bit word holds two parts, the high one first: MS 0x00010001 and LS 0x00000014
        // give 1.1.0.20.
        return std::to_string(info.dwFileVersionMS >> 16) + "." +
               std::to_string(info.dwFileVersionMS & 0xFFFF) + "." +
               std::to_string(info.dwFileVersionLS >> 16) + "." +
               std::to_string(info.dwFileVersionLS & 0xFFFF);
    }

    // Reads a value below HKEY_LOCAL_MACHINE, which is root 2 here. The data comes back as raw
    // bytes, so callers must expect the terminating NUL of a string and the little-endian bytes of
    // a number.
    static std::string Value(sim::SimMachine& m, const std::string& key, const std::string& name) {
        auto node = sim::RegistryTree::Find(m.registry().root(2), key);
        if (!node) {
            return "<no key>";
        }
        // The values are keyed by folded name, so the name asked for has to be folded the same way
        // or it would not be found.
        auto it = node->values.find(sim::RegFold(name));
        return it == node->values.end() ? "<no value>" : it->second.data;
    }
};

TEST_F(ZorsetupTest, TheDemoInstallsUpgradesAndUninstalls) {
    // The folder is an argument of "machine new" itself, hence false to leave out --machine.
    ASSERT_EQ(Run({"machine", "new", machine_.string()}, false).code, 0);

    // Install: a manager's service asks for a restart.
    Ran r = Run({"install", Disc("1.0"), kDest, Script("1.0")});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    EXPECT_NE(r.out.find("Setup disc D: is "), std::string::npos) << r.out;
    // The count starts at 0 of 14 before the first operation, and the numbered operations follow
    // from 1.
    EXPECT_NE(r.out.find("progress 0/14 Installation start\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("progress 1/14 Copying file: Operation 1/14.\n"), std::string::npos);
    EXPECT_NE(r.out.find("progress 12/14 Creating service: Operation 12/14.\n"), std::string::npos);
    EXPECT_NE(r.out.find("progress 14/14 "), std::string::npos);
    EXPECT_NE(r.out.find("Result: success; restart the machine to finish"), std::string::npos);
    {
        // The block ends this view of the machine before the next run changes the folder.
        auto m = Open();
        EXPECT_EQ(Version(*m, std::string(kDest) + "\\ZorAgent.exe"), "1.0.0.10");
        EXPECT_EQ(Version(*m, "C:\\Windows\\system32\\ZorHook.dll"), "1.0.0.10");  // the _64 one
        EXPECT_EQ(m->ReadFile(std::string(kDest) + "\\Readme.txt").value_or(""), "Zorvik 1.0\r\n");
        // The comparison includes the NUL stored with the string and the backslash that ends the
        // path.
        EXPECT_EQ(Value(*m, "SOFTWARE\\Kellmar\\Zorvik", "MainPath"),
                  std::string("C:\\Program Files\\Zorvik\\") + '\0');
        // 94 11 00 00 is 0x1194, or 4500, low byte first. The length 4 is given because the
        // literal contains NULs that would otherwise cut it short.
        EXPECT_EQ(Value(*m, "SOFTWARE\\Kellmar\\Zorvik", "Port"), std::string("\x94\x11\0\0", 4));
        std::map<std::string, os::DWORD> starts;
        // Collected in a map so that the order of the list does not matter. In the expected values
        // 2 is automatic, 3 is on demand and 4 is disabled.
        for (const sim::SimService* s : m->services().List()) {
            starts[s->name] = s->start;
        }
        EXPECT_EQ(starts, (std::map<std::string, os::DWORD>{
                              {"ZorAgent", 2}, {"ZorConsole", 4}, {"ZorReports", 3}}));
        // No file waits for the restart, so the 194 above does not come from a deferred
        // replacement.
        EXPECT_TRUE(m->PendingFileRenames().empty());
    }

    // Upgrade, the destination found through MainPath: the manager's files
    // ask for a restart; what 1.1 kept is kept.
    r = Run({"upgrade", Disc("1.1"), Script("1.1")});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    EXPECT_NE(r.out.find("progress 1/14 Deleting file: Operation 1/14.\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Upgrading file"), std::string::npos);
    EXPECT_NE(r.out.find("Upgrading service"), std::string::npos);
    {
        auto m = Open();
        for (const char* file :
             {"ZorAgent.exe", "ZorCore.dll", "ZorReports.exe", "ZorNetmon.dll", "ZorConsole.exe"}) {
            EXPECT_EQ(Version(*m, std::string(kDest) + "\\" + file), "1.1.0.20") << file;
        }
        EXPECT_EQ(m->ReadFile(std::string(kDest) + "\\Readme.txt").value_or(""),
                  "Zorvik 1.1: faster reports.\r\n");
        // The report template must still be there after the upgrade.
        EXPECT_TRUE(m->ReadFile(std::string(kDest) + "\\Reports\\report.tpl").has_value());
        // Still three: the upgrade changes the existing services and adds no second set.
        EXPECT_EQ(m->services().List().size(), 3u);
    }

    // What the running product left: the uninstall-only sections take it.
    ASSERT_TRUE(Open()->WriteFile(std::string(kDest) + "\\ZorAgent.cache", "cache"));
    r = Run({"uninstall", Script("1.1"), kDest});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    EXPECT_NE(r.out.find("Deleting service: Operation 1/16."), std::string::npos) << r.out;
    {
        auto m = Open();
        // Snapshot leaves directories out unless asked, so the 1 counts regular files only.
        EXPECT_EQ(Snapshot(machine_ / "c" / "Program Files" / "Zorvik").size(), 1u);  // the log
        EXPECT_FALSE(m->ReadFile("C:\\Windows\\system32\\ZorHook.dll").has_value());
        // "<no value>" rather than "<no key>" means that the value is gone while its key is still
        // there.
        EXPECT_EQ(Value(*m, "SOFTWARE\\Kellmar\\Zorvik", "MainPath"), "<no value>");
        // The list is checked after Update, not as it was first loaded from the folder.
        m->services().Update();
        EXPECT_TRUE(m->services().List().empty());
    }
}

TEST_F(ZorsetupTest, AHeldFileIsDeferredToTheRestart) {
    // A product without manager services: the held file is the only reason
    // for a restart.
    const fs::path disc = work_ / "disc";
    fs::create_directories(disc);
    // A line of a file section reads source=destination, with the source relative to the disc.
    std::ofstream(disc / "tool.ini") << "[MANAGERS]\nTool=1\n[MANAGER_Tool_COMMON]\n"
                                        "tool.dll=tool.dll\n";
    std::ofstream(disc / "tool.dll", std::ios::binary) << MakeVersionedPe(1, 0, 0, 0);
    const std::string script = (disc / "tool.ini").string();
    Ran r = Run({"install", disc.string(), "C:\\Tool", script});
    // The plain install ends with 0, so the 194 of the same command later can be put down to the
    // held file.
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    // The disc now offers version 2, so the second install has something newer to put in place.
    std::ofstream(disc / "tool.dll", std::ios::binary | std::ios::trunc)
        << MakeVersionedPe(2, 0, 0, 0);
    r = Run({"machine", "hold", "C:\\Tool\\tool.dll"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = Run({"install", disc.string(), "C:\\Tool", script});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    // The held file keeps its old contents until the restart.
    EXPECT_EQ(Version(*Open(), "C:\\Tool\\tool.dll"), "1.0.0.0");
    r = Run({"machine", "show", "--only-pending"});
    EXPECT_NE(r.out.find("replace \\??\\C:\\Tool\\Temp\\"), std::string::npos) << r.out;

    r = Run({"machine", "restart"});
    EXPECT_EQ(r.code, 0) << r.err;
    auto m = Open();
    // The restart carries out the rename and must also empty the list, or the same rename would be
    // tried again at the next one.
    EXPECT_EQ(Version(*m, "C:\\Tool\\tool.dll"), "2.0.0.0");
    EXPECT_TRUE(m->PendingFileRenames().empty());
}

TEST_F(ZorsetupTest, NamesOutsideAsciiCrossAsUtf8) {
    // The script is Windows-1252, as the engine reads it; the disc and the
    // machine's folder hold UTF-8 names, as the host does.
    const fs::path disc = work_ / "disc";
    fs::create_directories(disc / "Dokumentation");
    // The name is split after the escape because a hex escape takes in every hex digit that
    // follows, and the b and e of "bersicht" are such digits.
    std::ofstream(disc / "Dokumentation" /
                  "\xC3\x9C"
                  "bersicht.txt")
        << "docs";
    // DC is the Windows-1252 byte for the letter that the host name above spells as C3 9C. Binary
    // mode keeps the bytes and line ends as written.
    std::ofstream(disc / "tool.ini", std::ios::binary)
        << "[MANAGERS]\r\nTool=1\r\n[MANAGER_Tool_COMMON]\r\n"
           "Dokumentation\\\xDC"
           "bersicht.txt=\xDC"
           "bersicht.txt\r\n";
    const std::string script = (disc / "tool.ini").string();
    Ran r = Run({"check", script, "--source", disc.string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    r = Run({"install", disc.string(), "C:\\Tool", script});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Asked for with FC, the small form of the letter installed as DC, so the lookup has to ignore
    // case outside ASCII too.
    EXPECT_EQ(Open()
                  ->ReadFile("C:\\Tool\\\xFC"
                             "bersicht.txt")
                  .value_or("missing"),
              "docs");
    // On the host the name keeps its capital letter and is stored as UTF-8.
    EXPECT_TRUE(fs::exists(machine_ / "c" / "Tool" /
                           "\xC3\x9C"
                           "bersicht.txt"));
    r = Run({"machine", "show", "--only-files", "--files", "C:\\Tool"});
    EXPECT_NE(r.out.find("ANSI code page 1252"), std::string::npos) << r.out;
    // The output is UTF-8 as well, and the 4 bytes are the text "docs".
    EXPECT_NE(r.out.find("C:\\Tool\\\xC3\x9C"
                         "bersicht.txt  4 bytes"),
              std::string::npos)
        << r.out;
    // A host name without a Windows-1252 form is seen with "?" and cannot
    // be opened by that name.
    std::ofstream(machine_ / "c" / "Tool" / "\xE6\x97\xA5.txt") << "sun";
    r = Run({"machine", "show", "--only-files", "--files", "C:\\Tool"});
    // The three bytes E6 97 A5 are one character, so a single "?" stands for them; the 3 bytes
    // listed are the contents, "sun".
    EXPECT_NE(r.out.find("C:\\Tool\\?.txt  3 bytes"), std::string::npos) << r.out;
    EXPECT_FALSE(Open()->ReadFile("C:\\Tool\\?.txt"));
}

TEST_F(ZorsetupTest, CheckReportsEachProblemWithItsLine) {
    const fs::path disc = work_ / "disc";
    fs::create_directories(disc);
    std::ofstream(disc / "here.dll") << "x";
    // The position in this array is the line number that check reports, so a line added or removed
    // here shifts the numbers expected below it.
    const char* lines[] = {
        "[MANAGERS]",                             // 1
        "Agent=1",                                // 2
        "Ghost=1",                                // 3 a manager without sections
        "[MANAGER_PLUGINS_Agent]",                // 4
        "Lost=1",                                 // 5 a plug-in without sections
        "[MANAGER_Agent_COMMON]",                 // 6
        "here.dll=here.dll",                      // 7
        "gone.dll=gone.dll",                      // 8 no such source
        "here.dll=%InstallPath%here.dll",         // 9 the same destination as line 7
        "x.dll=%Nowhere%x.dll",                   // 10 an undefined variable
        "[SERVICE_ENTRY_Agent_NT]",               // 11
        "ImagePath=\"%InstallPath%agent.exe\"",   // 12
        "Colour=blue",                            // 13 a key the engine refuses
        "[REGISTRY_ENTRIES_COMMON]",              // 14
        "KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor",  // 15
        "Count=@REG_DWORD@1",                     // 16
        "Link=@REG_LINK@x",                       // 17 a type the engine does not write
        "KEY=HKLM\\SOFTWARE\\Zor",                // 18 an abbreviated root
        "Path=@REG_EXPAND_SZ@C:\\x;%PATH%",       // 19 fine: the system expands it later
    };
    std::ofstream script(disc / "bad.ini");
    for (const char* line : lines) {
        script << line << "\r\n";
    }
    script.close();
    const std::string path = (disc / "bad.ini").string();
    // The system is named so that the sections read, and with them the counts below, are fixed.
    Ran r = Run({"check", path, "--source", disc.string(), "--os", "win7-x64"});
    EXPECT_EQ(r.code, 67) << r.out << r.err;
    auto has = [&](int line, const std::string& section, const std::string& text,
                   const char* severity = "error") {
        const std::string head =
            path + ":" + std::to_string(line) + ": " + severity + ": [" + section + "] ";
        const size_t at = r.out.find(head);
        return at != std::string::npos &&
               r.out.substr(at, r.out.find('\n', at) - at).find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(3, "MANAGERS", "manager Ghost has no section", "warning")) << r.out;
    EXPECT_TRUE(has(5, "MANAGER_PLUGINS_Agent", "plug-in Lost has no section", "warning")) << r.out;
    EXPECT_TRUE(has(8, "MANAGER_Agent_COMMON", "gone.dll does not exist")) << r.out;
    EXPECT_TRUE(has(9, "MANAGER_Agent_COMMON", "as line 7 of [MANAGER_Agent_COMMON]", "warning"))
        << r.out;
    EXPECT_TRUE(has(10, "MANAGER_Agent_COMMON", "%Nowhere% names no variable")) << r.out;
    EXPECT_TRUE(has(13, "SERVICE_ENTRY_Agent_NT", "\"Colour\" is not a service key")) << r.out;
    EXPECT_TRUE(has(17, "REGISTRY_ENTRIES_COMMON", "does not write the type \"REG_LINK\""))
        << r.out;
    EXPECT_TRUE(has(18, "REGISTRY_ENTRIES_COMMON", "root is not one of the full HKEY_ names"))
        << r.out;
    EXPECT_NE(r.out.find(": 5 errors, 3 warnings for win7-x64"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(machine_));  // nothing written

    // The demo is clean; with the variable defined the reference is fine.
    EXPECT_EQ(Run({"check", Script("1.0"), "--source", Disc("1.0")}).code, 0);
    // Only the absence of the variable's message is checked, not the exit code, because the
    // script's other problems remain.
    r = Run({"--define", "Nowhere=C:\\N", "check", path, "--source", disc.string()});
    EXPECT_EQ(r.out.find("%Nowhere%"), std::string::npos) << r.out;
    // Read for XP (32-bit): the _64 sections are not read, the _32 ones are.
    r = Run({"check", Script("1.0"), "--source", Disc("1.0"), "--os", "winxp"});
    EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(ZorsetupTest, ThePlanAgreesWithTheRunThatFollows) {
    // An install on a machine not made yet: planned on a new one, none made.
    Ran first = Run({"plan", Disc("1.0"), kDest, Script("1.0")});
    EXPECT_EQ(first.code, 194) << first.out << first.err;
    EXPECT_FALSE(fs::exists(machine_));
    // No "machine new" came before, so this install makes the machine itself.
    ASSERT_EQ(Run({"install", "-q", Disc("1.0"), kDest, Script("1.0")}).code, 194);
    {
        auto m = Open();
        int copies = 0, writes = 0;
        std::istringstream in(first.out);
        std::string line;
        while (std::getline(in, line)) {
            // The prefix is 11 characters long, and the rest of the line is the path on the
            // machine.
            if (line.rfind("  copy     ", 0) == 0) {
                ++copies;
                EXPECT_TRUE(m->ReadFile(line.substr(11)).has_value()) << line;
            } else if (line.rfind("  registry write   ", 0) == 0) {
                ++writes;
                // The prefix is 19 characters long. What follows has the form
                // HKEY_LOCAL_MACHINE\key\"name", so the key ends at the first backslash followed
                // by a quote.
                const std::string rest = line.substr(19);
                const size_t quote = rest.find("\\\"");
                // HKEY_LOCAL_MACHINE and its backslash are 19 characters as well; Value wants the
                // key without them.
                const std::string key = rest.substr(19, quote - 19);  // after HKEY_LOCAL_MACHINE
                const std::string name =
                    rest.substr(quote + 2, rest.find('"', quote + 2) - quote - 2);
                EXPECT_NE(Value(*m, key, name), "<no value>") << line;
            }
        }
        // The counts keep the loop from passing without having matched a line, as it would if the
        // wording of the plan changed.
        EXPECT_EQ(copies, 9) << first.out;
        EXPECT_EQ(writes, 6) << first.out;
        EXPECT_NE(first.out.find("  service created  ZorAgent (automatic, stopped)"),
                  std::string::npos)
            << first.out;
        EXPECT_EQ(m->services().List().size(), 3u);
    }
    // Serves twice: to show that planning changes nothing, and later as the bytes of 1.0 that each
    // kept file must still have.
    const auto before = Snapshot(machine_);
    Ran plan = Run({"plan", "--upgrade", Disc("1.1"), kDest, Script("1.1")});
    EXPECT_EQ(plan.code, 194) << plan.out << plan.err;
    EXPECT_EQ(Snapshot(machine_), before);  // the machine is untouched

    Ran run = Run({"upgrade", "-q", Disc("1.1"), Script("1.1"), "--dest", kDest});
    // The plan must foretell the exit code too, although the upgrade gets its destination through
    // --dest and the plan as an argument.
    EXPECT_EQ(run.code, plan.code);
    auto m = Open();
    int lines = 0;
    std::istringstream in(plan.out);
    std::string line;
    while (std::getline(in, line)) {
        // Both prefixes are padded to 11 characters, so one offset serves for the path, which ends
        // before the " (" of the reason.
        const bool keep = line.rfind("  keep     ", 0) == 0;
        const bool replace = line.rfind("  replace  ", 0) == 0;
        if (!keep && !replace) {
            continue;
        }
        ++lines;
        const std::string path = line.substr(11, line.find(" (") - 11);
        const std::string name = path.substr(path.rfind('\\') + 1);
        // Snapshot's keys are host paths, so the machine's path is resolved to its host file
        // before the lookup.
        const auto old = before.find(m->Resolve(path).host.string());
        ASSERT_NE(old, before.end()) << path;
        // keep: the bytes of 1.0 stay; replace: the bytes of 1.1 arrived.
        const std::string now = m->ReadFile(path).value_or("");
        // Works out which disc file a path came from: one below the destination keeps its relative
        // path, so Reports\report.tpl becomes Reports/report.tpl, and one elsewhere is taken from
        // x64 by its name alone.
        const std::string installDir = std::string(kDest) + "\\";
        std::string source =
            path.rfind(installDir, 0) == 0 ? path.substr(installDir.size()) : "x64\\" + name;
        // The disc is read as a host folder, where a backslash does not separate folders.
        std::replace(source.begin(), source.end(), '\\', '/');
        if (keep) {
            EXPECT_EQ(now, old->second) << line;
        } else {
            EXPECT_EQ(now, ReadHost(Disc("1.1") + "/" + source)) << line;
        }
    }
    EXPECT_EQ(lines, 9) << plan.out;
    // A file without a version is decided by its time, and an equal time keeps it.
    EXPECT_NE(plan.out.find("keep     C:\\Program Files\\Zorvik\\netmon.cfg (no version to "
                            "compare, same time)"),
              std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("replace  C:\\Program Files\\Zorvik\\ZorAgent.exe (newer version"),
              std::string::npos);
}

TEST_F(ZorsetupTest, BadInputIsRefusedWithOneLineAndNothingWritten) {
    ASSERT_EQ(Run({"machine", "new", machine_.string()}, false).code, 0);
    const auto before = Snapshot(machine_);
    const std::string d = Disc("1.0"), s = Script("1.0");
    // The arguments of one run and a piece of text that its output must contain.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"install", d, kDest, (work_ / "none.ini").string()}, "none.ini does not exist"},
        {{"--flags", "copy,sparkle", "install", d, kDest, s}, "unknown flag name \"sparkle\""},
        {{"--flags-hex", "12xz", "install", d, kDest, s}, "not a hexadecimal word"},
        {{"--define", "NOEQUALS", "install", d, kDest, s}, "--define NOEQUALS is not NAME=VALUE"},
        {{"--key", "00112233445566778899AABBCCDDEEFF", "install", d, kDest, s},
         "error -20 (Access not allowed)"},
        {{"--key", "123", "install", d, kDest, s}, "--key must be 32 hexadecimal digits"},
        {{"install", (work_ / "nodisc").string(), kDest, s}, "source folder"},
        {{"check", s, "--os", "win12"}, "unknown system \"win12\""},
        {{"install", d, kDest}, "SCRIPT is required"},
    };
    for (const Case& c : cases) {
        const Ran r = Run(c.args);
        EXPECT_EQ(r.code, 103) << c.says << "\n" << r.out << r.err;
        const std::string all = r.out + r.err;
        EXPECT_NE(all.find(c.says), std::string::npos) << all;
        // The full-length key is well formed and is turned down with a result code, not as a usage
        // error, so the single line and the pointer to --help are not expected for it. The key
        // "123" fails the check of its form and is held to both.
        if (c.args[0] != "--key" || c.args[1] == "123") {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find("run zorsetup --help"), std::string::npos) << r.err;
        }
        // Compared after every case, so the message names the input that wrote something.
        EXPECT_EQ(Snapshot(machine_), before) << c.says;
    }
    // No machine at all: an unreadable folder, and a wrong key leaves none.
    const fs::path file = work_ / "plain-file";
    // A regular file stands where the machine's folder should be.
    std::ofstream(file) << "x";
    Ran r = Run({"--machine", file.string(), "machine", "show"}, false);
    EXPECT_EQ(r.code, 103);
    const fs::path fresh = work_ / "fresh";
    // The folder does not exist yet. An accepted install would create it, so the refusal has to
    // leave no trace of it.
    r = Run({"--machine", fresh.string(), "--key", "00112233445566778899AABBCCDDEEFF", "install", d,
             kDest, s},
            false);
    EXPECT_EQ(r.code, 103) << r.out << r.err;
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ZorsetupTest, AnUpgradeWithoutAnInstallationSaysSoAndWritesNoLog) {
    // A new machine has no MainPath value, and no destination is given below, so the upgrade has
    // nowhere to go.
    ASSERT_EQ(Run({"machine", "new", machine_.string(), "--os", "winxp"}, false).code, 0);
    const Ran r = Run({"upgrade", Disc("1.1"), Script("1.1")});
    EXPECT_EQ(r.code, 69) << r.out << r.err;
    EXPECT_NE(r.out.find("the product's install location was not found"), std::string::npos)
        << r.out;
    // With the location unknown, neither the product's folder nor a "Log:" line in the output may
    // appear.
    EXPECT_FALSE(fs::exists(machine_ / "c" / "Program Files" / "Zorvik"));
    EXPECT_EQ(r.out.find("Log:"), std::string::npos);
}

TEST_F(ZorsetupTest, EverySystemKindHasAName) {
    // The machine made for each name is classified as the name says.
    struct Row {
        const char* name;
        const char* shows;
    };
    // "tells programs" is the version a program is given, which can differ from the system's own:
    // Windows 8.1 answers 6.2 to programs that do not declare support for it.
    const Row rows[] = {{"win98", "Windows 98, tells programs 4.10"},
                        {"winxp-x64", "Windows XP Professional x64, tells programs 5.2"},
                        {"win81-x64", "Windows 8.1 x64, tells programs 6.2 build 9200"}};
    for (const Row& row : rows) {
        // Each name gets a folder of its own, so the fixture's machine_ is not used and --machine
        // is passed by hand.
        const fs::path dir = work_ / row.name;
        ASSERT_EQ(Run({"machine", "new", dir.string(), "--os", row.name}, false).code, 0);
        const Ran r = Run({"--machine", dir.string(), "machine", "show", "--only-pending"}, false);
        EXPECT_NE(r.out.find(row.shows), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace zor::test
