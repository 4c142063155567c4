// zorsetup roundtrip end to end: the demo's report word for word, and a
// small product made to leave one difference of each class, read back from
// the JSON form. The user's machine folder stays byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "support/pe_fixture.h"
#include "zorsetup/json_reader.h"
#include "zorsetup/zorsetup_run.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

// Every test runs the command through Trip, so each also checks that the machine folder is left
// alone, in failing runs too. The first test compares the plain report as one string, the next two
// read the JSON form, and the last covers refused input. The machine has to exist in machine_
// before Trip is called, since Trip snapshots that folder first.
class RoundtripTest : public ProgramTest {
  protected:
    // A new Windows 10 machine whose system folder holds version 1 of
    // shared.dll.
    void NewMachineWithSharedDll() {
        // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE. Without that wrapper a test would go on with a
        // half-made machine.
        ASSERT_EQ(Run({"machine", "new", machine_.string(), "--os", "win10-x64"}).code, 0);
        sim::SimMachine m(machine_);
        ASSERT_TRUE(m.WriteFile("C:\\Windows\\System32\\shared.dll", MakeVersionedPe(1, 0, 0, 1)));
        ASSERT_TRUE(m.SaveState());
    }
    // Runs a round trip and checks the machine folder stayed as it was.
    Ran Trip(const std::vector<std::string>& args) {
        // The snapshot is taken anew for each trip, so a test may change the machine between two
        // trips, as the last test does, without upsetting the comparison.
        const auto before = Snapshot(machine_, true);
        std::vector<std::string> all{"roundtrip"};
        all.insert(all.end(), args.begin(), args.end());
        Ran r = Run(all);
        // EXPECT is needed here: ASSERT returns without a value and does not compile in a function
        // that returns Ran. The caller still gets the result and can check code and output after a
        // mismatch.
        EXPECT_EQ(Snapshot(machine_, true), before) << "the machine folder changed";
        return r;
    }
};

// Both keys left behind come from one script line: creating Kellmar\Zorvik also creates its parent
// Kellmar, and the uninstall names only the inner key. The three pending entries are the two
// operations of the restart after the upgrade plus the one after the uninstall.
TEST_F(RoundtripTest, TheDemoLeavesItsTwoEmptyKeys) {
    ASSERT_EQ(Run({"machine", "new", machine_.string(), "--os", "win10-x64"}).code, 0);
    const std::string script = Disc("1.1") + "/zorvik.ini";
    const Ran r = Trip({Disc("1.0"), "C:\\Program Files\\Zorvik", Disc("1.0") + "/zorvik.ini",
                        "--upgrade", Disc("1.1"), "--upgrade-script", script});
    // Each step reports success, yet the code is 1, because something was left behind. Pending and
    // expected differences alone give 0, as the trips with --allow below show.
    EXPECT_EQ(r.code, 1) << r.err;
    // The whole text is compared, so a change to wording, order, indentation or a line number of
    // the demo's zorvik.ini fails here. Only the disc and machine paths are put in at run time,
    // since they differ between runs.
    EXPECT_EQ(r.out, "Round trip of " + Disc("1.0") +
                         "/zorvik.ini into C:\\Program Files\\Zorvik on a copy of the machine " +
                         machine_.string() +
                         ":\n"
                         "  install: success; restart the machine to finish\n"
                         "  restart after install: 0 pending operation(s) carried out\n"
                         "  upgrade: success; restart the machine to finish\n"
                         "  restart after upgrade: 2 pending operation(s) carried out\n"
                         "  uninstall: success; restart the machine to finish\n"
                         "  restart after uninstall: 1 pending operation(s) carried out\n"
                         "Removed: 0, left behind: 2, pending: 3, expected: 2\n"
                         "\n"
                         "Left behind (2):\n"
                         "  key HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\n"
                         "    added by install; a key the uninstall does not name\n"
                         "    record: zorvik.ini [REGISTRY_ENTRIES_COMMON] line 64: "
                         "KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik\n"
                         "  key HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik\n"
                         "    added by install; named by the uninstall, still there\n"
                         "    record: zorvik.ini [REGISTRY_ENTRIES_COMMON] line 64: "
                         "KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik\n"
                         "\n"
                         // The agent runs from the restart after the install on: its
                         // program is replaced, and removed, at the next restart.
                         "Pending (3):\n"
                         "  restart operation delete C:\\Program Files\\Zorvik\\Temp\\\n"
                         "    added by upgrade; carried out by the round trip's restart after "
                         "upgrade\n"
                         "  restart operation replace C:\\Program Files\\Zorvik\\ZorAgent.exe "
                         "with C:\\Program Files\\Zorvik\\Temp\\ZorAgent.exe\n"
                         "    added by upgrade; carried out by the round trip's restart after "
                         "upgrade\n"
                         "    record: zorvik.ini [MANAGER_ZorAgent_COMMON] line 18: "
                         "ZorAgent.exe=ZorAgent.exe\n"
                         "  restart operation delete C:\\Program Files\\Zorvik\\ZorAgent.exe\n"
                         "    added by uninstall; carried out by the round trip's restart after "
                         "uninstall\n"
                         "    record: zorvik.ini [MANAGER_ZorAgent_COMMON] line 18: "
                         "ZorAgent.exe=ZorAgent.exe\n"
                         "\n"
                         "Expected (2):\n"
                         "  directory C:\\Program Files\\Zorvik\n"
                         "    added by install; the destination directory that holds the "
                         "engine's log\n"
                         "    record: zorvik.ini [MANAGER_ZorAgent_COMMON] line 18: "
                         "ZorAgent.exe=ZorAgent.exe\n"
                         "  file C:\\Program Files\\Zorvik\\ZORSetup.log\n"
                         "    added by uninstall; the engine's own log\n"
                         "\n"
                         "Round trip: something was removed or left behind\n");
    // What the author expects is no longer a leftover; the root by its
    // full or its short name.
    for (const char* pattern :
         {"hkey_local_machine\\software\\kellmar*", "HKLM\\Software\\Kellmar*"}) {
        // This trip has no upgrade, so the two operations the upgrade caused are gone and pending
        // drops from 3 to 1. The trailing star covers both Kellmar and the key below it.
        const Ran allowed = Trip({Disc("1.0"), "C:\\Program Files\\Zorvik",
                                  Disc("1.0") + "/zorvik.ini", "--allow", pattern});
        EXPECT_EQ(allowed.code, 0) << pattern << "\n" << allowed.out;
        // The allowed keys are not dropped from the report but change class: the two expected
        // entries of the first trip plus the two keys make 4, and left behind falls to 0.
        EXPECT_NE(allowed.out.find("Removed: 0, left behind: 0, pending: 1, expected: 4"),
                  std::string::npos)
            << allowed.out;
    }
}

// A product with one difference of each class.
TEST_F(RoundtripTest, EachClassWithItsStepAndRecord) {
    // The wrapper ends this test if the helper failed; the rows for shared.dll mean nothing
    // without the old file in place.
    ASSERT_NO_FATAL_FAILURE(NewMachineWithSharedDll());
    const fs::path disc = work_ / "disc";
    fs::create_directories(disc);
    std::ofstream(disc / "fix.dll", std::ios::binary) << MakeVersionedPe(1, 0, 0, 1);
    std::ofstream(disc / "held.txt", std::ios::binary) << "held";
    // This copy is newer than the machine's, and the product installs it over a file it did not
    // bring. The uninstall then takes it away, which gives the removed class.
    std::ofstream(disc / "shared.dll", std::ios::binary) << MakeVersionedPe(2, 0, 0, 1);
    const std::string files =
        "[MANAGERS]\r\nFix=1\r\n\r\n[MANAGER_Fix_COMMON]\r\nfix.dll=fix.dll\r\n"
        "held.txt=held.txt\r\nshared.dll=%System%shared.dll\r\n\r\n";
    std::ofstream(disc / "fix.ini", std::ios::binary)
        << files
        << "[REGISTRY_ENTRIES_COMMON]\r\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\FixCo\\Fix\r\n"
           "Version=@REG_SZ@1.0\r\nA\xF1o=@REG_DWORD@1\r\n";  // a name in Windows-1252
    // The upgrade's script no longer names the year, and the uninstall reads it.
    std::ofstream(disc / "fix2.ini", std::ios::binary)
        << files
        << "[REGISTRY_ENTRIES_COMMON]\r\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\FixCo\\Fix\r\n"
           "Version=@REG_SZ@2.0\r\n";
    const std::string dest = "C:\\Program Files\\FixCo\\Fix";
    // The upgrade uses the same disc and differs only in its script. Holding held.txt keeps the
    // uninstall from deleting it at once, so the delete waits for the restart and shows up as
    // pending.
    const Ran r = Trip({disc.string(), dest, (disc / "fix.ini").string(), "--upgrade",
                        disc.string(), "--upgrade-script", (disc / "fix2.ini").string(), "--hold",
                        dest + "\\held.txt", "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    Json report;
    // A fatal check, because everything after it reads from the parsed report.
    ASSERT_TRUE(JsonReader(r.out).Read(&report)) << r.out;
    // The code inside the report has to agree with the one the process returned above.
    EXPECT_EQ(report["exit"].number, 1);
    // Every key the README documents, by its documented name and type.
    EXPECT_EQ(report["verdict"].text, "something was removed or left behind");
    EXPECT_EQ(report["counts"].type, Json::Type::kObject);
    std::vector<std::string> steps;
    for (const Json& step : report["steps"].items) {
        steps.push_back(step["step"].text);
        EXPECT_EQ(step["result"].type, Json::Type::kString) << step["step"].text;
        EXPECT_EQ(step["exit"].type, Json::Type::kNumber) << step["step"].text;
    }
    // Only the uninstall is followed by a restart step here, unlike in the demo, where each of the
    // three steps has one.
    EXPECT_EQ(steps, (std::vector<std::string>{"install", "upgrade", "uninstall",
                                               "restart after uninstall"}))
        << r.out;
    // Without this check an empty list would pass the loop below without testing anything.
    ASSERT_FALSE(report["differences"].items.empty());
    for (const Json& d : report["differences"].items) {
        for (const char* key : {"class", "kind", "item", "change", "step", "note"}) {
            EXPECT_EQ(d[key].type, Json::Type::kString) << key << " of " << d["item"].text;
        }
        // A record may be null, as it is for the log file, so its type cannot be fixed here.
        // Looking in fields checks that the key itself is written for every difference.
        EXPECT_EQ(d.fields.count("record"), 1u) << d["item"].text;
    }

    // Kind and item together pick out a difference; the other members are what it must then hold.
    struct Want {
        const char *cls, *kind, *item, *step, *note, *script;
        int line;  // 0: no record
    };
    // Left behind has two rows, a directory and a value; the other classes have one each. What the
    // install added points into fix.ini, and what the uninstall did points into fix2.ini, the
    // script in force after the upgrade. Items are compared exactly, so system32 is spelled as the
    // report spells it, not as the helper wrote it.
    const Want wants[] = {
        {"removed", "file", "C:\\Windows\\system32\\shared.dll", "uninstall",
         "there before the install, gone after the uninstall", "fix2.ini", 7},
        {"left behind", "directory", "C:\\Program Files\\FixCo", "install",
         "a directory the install created above the destination directory", "fix.ini", 5},
        {"left behind", "value", "HKEY_LOCAL_MACHINE\\SOFTWARE\\FixCo\\Fix\\A\xC3\xB1o", "install",
         "a value the uninstall does not name", "fix.ini", 12},
        {"pending", "restart operation", "delete C:\\Program Files\\FixCo\\Fix\\held.txt",
         "uninstall", "carried out by the round trip's restart after uninstall", "fix2.ini", 6},
        {"expected", "file", "C:\\Program Files\\FixCo\\Fix\\ZORSetup.log", "uninstall",
         "the engine's own log", "", 0},
    };
    for (const Want& w : wants) {
        // The pointer refers into report, which has to stay unchanged while it is used.
        const Json* found = nullptr;
        for (const Json& d : report["differences"].items) {
            if (d["item"].text == w.item && d["kind"].text == w.kind) {
                found = &d;
            }
        }
        // Fatal, since the lines below follow the pointer.
        ASSERT_NE(found, nullptr) << w.item << "\n" << r.out;
        EXPECT_EQ((*found)["class"].text, w.cls) << w.item;
        EXPECT_EQ((*found)["step"].text, w.step) << w.item;
        EXPECT_EQ((*found)["note"].text, w.note) << w.item;
        if (w.line == 0) {
            EXPECT_EQ((*found)["record"].type, Json::Type::kNull) << w.item;
        } else {
            EXPECT_EQ((*found)["record"]["script"].text, w.script) << w.item;
            EXPECT_EQ((*found)["record"]["line"].number, w.line) << w.item;
        }
    }
    // Texts of the machine and the script arrive in UTF-8.
    EXPECT_NE(r.out.find("\"text\": \"A\xC3\xB1o=@REG_DWORD@1\""), std::string::npos) << r.out;
    // The counts lead, worst first, and agree with the list.
    std::map<std::string, long long> counted;
    std::string order;
    // A letter is added only when the class changes, and the four classes start with different
    // letters. The string therefore checks order and grouping at once: a second run of left behind
    // after pending would give rlple.
    for (const Json& d : report["differences"].items) {
        ++counted[d["class"].text];
        if (order.empty() || order.back() != d["class"].text[0]) {
            order += d["class"].text[0];
        }
    }
    EXPECT_EQ(order, "rlpe");
    for (const char* cls : {"removed", "left behind", "pending", "expected"}) {
        // A class missing from the list counts as 0 in the map, so a nonzero count in the report
        // without entries fails too.
        EXPECT_EQ(report["counts"][cls].number, counted[cls]) << cls;
    }
}

// The records the differences name are read as the engine reads them: a
// source given through %SrcPath% and a destination through %System% name
// their own lines.
TEST_F(RoundtripTest, RecordsOfVariablePathsNameTheirLines) {
    ASSERT_NO_FATAL_FAILURE(NewMachineWithSharedDll());
    const fs::path disc = work_ / "disc";
    fs::create_directories(disc / "sub");
    std::ofstream(disc / "sub" / "held.txt", std::ios::binary) << "held";
    std::ofstream(disc / "shared.dll", std::ios::binary) << MakeVersionedPe(2, 0, 0, 1);
    // Counted from the top, the %SrcPath% line is 4 and the %System% line is 5, the numbers
    // expected below.
    std::ofstream(disc / "src.ini", std::ios::binary)
        << "[MANAGERS]\r\nSrc=1\r\n[MANAGER_Src_COMMON]\r\n%SrcPath%sub\\held.txt=held.txt\r\n"
           "shared.dll=%System%shared.dll\r\n";
    const std::string dest = "C:\\Program Files\\Src";
    const Ran r = Trip({disc.string(), dest, (disc / "src.ini").string(), "--hold",
                        dest + "\\held.txt", "--json"});
    // The code is 1 because shared.dll, which was on the machine before, is gone after the
    // uninstall.
    EXPECT_EQ(r.code, 1) << r.err;
    Json report;
    ASSERT_TRUE(JsonReader(r.out).Read(&report)) << r.out;
    struct Want {
        const char *kind, *item;
        int line;
    };
    const Want wants[] = {
        {"file", "C:\\Windows\\system32\\shared.dll", 5},
        {"restart operation", "delete C:\\Program Files\\Src\\held.txt", 4},
    };
    for (const Want& w : wants) {
        const Json* found = nullptr;
        for (const Json& d : report["differences"].items) {
            // The old value is kept when an entry does not match, so a hit is not lost to the
            // entries after it.
            found = d["item"].text == w.item && d["kind"].text == w.kind ? &d : found;
        }
        ASSERT_NE(found, nullptr) << w.item << "\n" << r.out;
        EXPECT_EQ((*found)["record"]["script"].text, "src.ini") << w.item;
        EXPECT_EQ((*found)["record"]["line"].number, w.line) << w.item << "\n" << r.out;
    }
}

TEST_F(RoundtripTest, BadInputIsOneLineAndTheDocumentedCode) {
    ASSERT_EQ(Run({"machine", "new", machine_.string()}).code, 0);
    const std::string script = Disc("1.0") + "/zorvik.ini";
    const std::string dest = "C:\\Program Files\\Zorvik";
    // Each case spoils one thing and keeps the rest valid: the disc, the script, the upgrade's
    // disc, an upgrade script without an upgrade, and an unknown system name.
    const std::vector<std::vector<std::string>> cases = {
        {"/no/such/disc", dest, script},
        {Disc("1.0"), dest, "/no/such/script.ini"},
        {Disc("1.0"), dest, script, "--upgrade", "/no/such/disc"},
        {Disc("1.0"), dest, script, "--upgrade-script", script},
        {Disc("1.0"), dest, script, "--os", "win3.1"},
    };
    for (const auto& args : cases) {
        const Ran r = Trip(args);
        EXPECT_EQ(r.code, 103) << args[2];
        // Counting line ends demands exactly one finished line: both an empty message and a usage
        // text of several lines would fail.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // A folder that is no machine cannot be copied.
    fs::remove_all(machine_);
    // The folder is made again with a plain file in it, so the refusal comes from what it holds
    // and not from its absence. Trip also checks that the note survives.
    fs::create_directories(machine_);
    std::ofstream(machine_ / "note.txt") << "not a machine";
    const Ran r = Trip({Disc("1.0"), dest, script});
    EXPECT_EQ(r.code, 103);
    EXPECT_NE(r.err.find("cannot copy the machine"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zor::test
