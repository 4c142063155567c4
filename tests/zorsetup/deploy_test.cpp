// zorsetup as deployment tools drive it, natively: a re-run and repair,
// detection with status, uninstall by product, the DEST rule, the failure
// summary, --log and Ctrl-C in the middle of an install.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "zorsetup/json_reader.h"
#include "zorsetup/zorsetup_run.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

// Drives the zorsetup program through whole command lines and checks what a deployment tool would
// see: the exit code, the two output streams and the simulated machine's folder on the host. Calls
// within a test build on each other, because an install, a repair or an uninstall changes the
// machine the next call meets, so their order matters. Status turns the JSON report into values
// that the checks read by field name. The Ctrl-C test forks its own children instead, since it has
// to deliver signals while a run is under way.
constexpr char kDest[] = "C:\\Program Files\\Zorvik";

class DeployTest : public ProgramTest {
  protected:
    // The host folder behind kDest: a machine folder keeps drive C: as its subfolder "c", so
    // C:\Program Files\Zorvik lies at machine_/c/Program Files/Zorvik.
    fs::path HostDest() const { return machine_ / "c" / "Program Files" / "Zorvik"; }

    // Runs status with --json against the 1.0 script, with the extra arguments at the end, and
    // hands back the parsed report and, through code, the exit code. A report that does not parse
    // is recorded as a failure without ending the test, so the caller may go on with a partly
    // filled value.
    Json Status(const std::vector<std::string>& extra, int* code) {
        std::vector<std::string> args{"status", Script("1.0"), "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Ran r = Run(args);
        *code = r.code;
        Json j;
        EXPECT_TRUE(JsonReader(r.out).Read(&j)) << r.out << r.err;
        // The report carries the exit code as a field too. The two must agree, so that a tool may
        // rely on either.
        EXPECT_EQ(j["exit"].number, r.code);
        return j;
    }
};

// Runs install twice and repair twice on one machine. The second install has to fail because of
// what the first one left, and repair has to succeed on that same state.
TEST_F(DeployTest, AReRunFailsWithItsCauseAndRepairConverges) {
    ASSERT_EQ(Run({"-q", "install", Disc("1.0"), kDest, Script("1.0")}).code, 194);
    // The services exist: the summary shows the reason and the record.
    Ran r = Run({"-q", "install", Disc("1.0"), kDest, Script("1.0")});
    EXPECT_EQ(r.code, 67) << r.out << r.err;
    const size_t reason = r.out.find("Service already exists.");
    ASSERT_NE(reason, std::string::npos) << r.out;
    // Walks back from the reason to the summary line before it. The first rfind finds the start of
    // the line with the reason. The second starts one character earlier, or it would find the same
    // place again. The text between the two is the line that must name the service's record.
    const size_t line = r.out.rfind("\n  ", reason);
    const size_t before = r.out.rfind("\n  ", line - 1);
    EXPECT_NE(r.out.substr(before, line - before).find("SrvName=ZorAgent"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("ErrorControl=1", reason), std::string::npos) << r.out;  // once

    // A file the user broke: repair copies it again over the same version.
    std::ofstream(HostDest() / "ZorCore.dll", std::ios::binary | std::ios::trunc) << "broken";
    // Repair gets the same disc, folder and script as the install that just failed with 67, so
    // only the command makes the difference.
    r = Run({"-q", "repair", Disc("1.0"), kDest, Script("1.0")});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    EXPECT_EQ(ReadHost(HostDest() / "ZorCore.dll"), ReadHost(Disc("1.0") + "/ZorCore.dll"));
    const std::string log = ReadHost(HostDest() / "ZORSetup.log");
    // The engine's log in DEST grows with each run. Starting at the last INSTALL START keeps the
    // flags of the two earlier installs out of the searches below.
    const size_t last = log.rfind("INSTALL START");
    // Repair turns these three flags on by itself: an existing service no longer ends the run, and
    // a file of the same version or time is copied again.
    EXPECT_NE(log.find("ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV=1", last), std::string::npos);
    EXPECT_NE(log.find("ZORSETUP_REPLACE_IF_SAMEVERSION=1", last), std::string::npos);
    EXPECT_NE(log.find("ZORSETUP_REPLACE_IF_SAMETIME=1", last), std::string::npos);

    // A flag word relative to the default, written as a tool writes it.
    r = Run({"-q", "--flags=-registry,+replace-if-same-version", "repair", Disc("1.0"), kDest,
             Script("1.0")});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    const std::string relog = ReadHost(HostDest() / "ZORSetup.log");
    const size_t again = relog.rfind("INSTALL START");
    // Only the registry flag went to 0. The copy flag, which the --flags word does not name, is
    // still 1, so the word changes the default and does not replace it.
    EXPECT_NE(relog.find("ZORSETUP_EXECUTE_REGISTRY_OPERATIONS=0", again), std::string::npos);
    EXPECT_NE(relog.find("ZORSETUP_EXECUTE_COPYFILES_OPERATIONS=1", again), std::string::npos);
    // The flag must also have taken effect: no registry key was opened in this run.
    EXPECT_EQ(relog.find("Opening or Creating key", again), std::string::npos);
}

// Follows one machine from empty to installed, incomplete and uninstalled. Exit code 0 is kept for
// a complete install; the other states all give 69 and are told apart by the state text.
TEST_F(DeployTest, StatusIsTheDetectionRule) {
    // Status refuses to work without a machine, so an empty one is made first. The machine
    // argument stays empty here because machine new names the folder itself.
    ASSERT_EQ(RunZorsetup(work_, fs::path(), {"machine", "new", machine_.string()}).code, 0);
    int code = 0;
    Json j = Status({}, &code);
    EXPECT_EQ(code, 69);
    // The type is checked as well as the number, since a field that is absent from the report also
    // reads as 0.
    EXPECT_EQ(j["installed"].type, Json::Type::kBool);
    EXPECT_EQ(j["installed"].number, 0);
    EXPECT_EQ(j["state"].text, "not installed");

    ASSERT_EQ(Run({"-q", "install", Disc("1.0"), kDest, Script("1.0")}).code, 194);
    j = Status({"--source", Disc("1.1")}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["installed"].number, 1);
    // The folder comes back with a closing backslash, although install was given it without one.
    EXPECT_EQ(j["dest"].text, std::string(kDest) + "\\");
    EXPECT_EQ(j["dest_from"].text, "MainPath");
    EXPECT_EQ(j["version"].text, "1.0.0.10");
    // Asserted rather than expected, because the loop below would check nothing on an empty list
    // and still pass.
    ASSERT_EQ(j["files"].items.size(), 9u);
    for (const Json& f : j["files"].items) {
        EXPECT_EQ(f["present"].number, 1) << f["path"].text;
        // A file whose version is not a string has nothing to compare and is only checked for
        // being present.
        if (f["version"].type == Json::Type::kString) {
            EXPECT_EQ(f["source_version"].text, "1.1.0.20") << f["path"].text;
            EXPECT_EQ(f["compared"].text, "older than the source") << f["path"].text;
        }
    }
    // Collected into a map so that the order in the report does not matter. Comparing whole maps
    // also catches a service too many or one too few.
    std::map<std::string, std::string> services;
    for (const Json& s : j["services"].items) {
        services[s["name"].text] = s["state"].text + ", " + s["start"].text;
    }
    EXPECT_EQ(services, (std::map<std::string, std::string>{{"ZorAgent", "stopped, automatic"},
                                                            {"ZorConsole", "stopped, disabled"},
                                                            {"ZorReports", "stopped, on demand"}}));
    // Has to stop the test on a wrong count, because items[0] is read next.
    ASSERT_EQ(j["keys"].items.size(), 2u);
    EXPECT_EQ(j["keys"].items[0]["key"].text, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik");
    EXPECT_EQ(j["keys"].items[0]["values_present"].number, 5);
    // An absent field would read as kNull, so this shows that the report has the list, whatever is
    // in it.
    EXPECT_EQ(j["pending"].type, Json::Type::kArray);
    // The machine's registry below the product's key, the root as users write it.
    const Ran keys =
        Run({"machine", "show", "--only-registry", "--registry", "hklm\\Software\\Kellmar"});
    EXPECT_NE(keys.out.find("\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik]\n"),
              std::string::npos)
        << keys.out;

    // One file gone: not installed for a tool, incomplete for a person.
    fs::remove(HostDest() / "ZorReports.exe");
    // Only one file was removed; services and registry are as installed. That is enough to turn 0
    // into 69.
    j = Status({}, &code);
    EXPECT_EQ(code, 69);
    EXPECT_EQ(j["state"].text, "incomplete (run repair)");
    const Ran text = Run({"status", Script("1.0")});
    EXPECT_NE(text.out.find("  missing  C:\\Program Files\\Zorvik\\ZorReports.exe\n"),
              std::string::npos)
        << text.out;

    // Uninstall has to manage although one of the product's files is already gone.
    ASSERT_EQ(Run({"-q", "uninstall", Script("1.0")}).code, 194);
    j = Status({}, &code);
    EXPECT_EQ(code, 69);
    EXPECT_EQ(j["state"].text, "not installed");
    // Asked about the folder itself: nothing of the product is there.
    j = Status({"--dest", kDest}, &code);
    EXPECT_EQ(code, 69);
    EXPECT_EQ(j["state"].text, "not installed");
    EXPECT_EQ(j["dest_from"].text, "--dest");
}

// Tries uninstall with a wrong folder, without a folder, with a folder that only its own log
// vouches for, and with --force.
TEST_F(DeployTest, UninstallFindsTheProductAndRefusesAFolderWithoutIt) {
    ASSERT_EQ(Run({"-q", "install", Disc("1.0"), kDest, Script("1.0")}).code, 194);
    // Taken before the refused call, so that the comparison after it proves the refusal changed
    // nothing on the machine.
    const auto before = Snapshot(machine_);
    Ran r = Run({"-q", "uninstall", Script("1.0"), "C:\\Wrong"});
    EXPECT_EQ(r.code, 69) << r.out << r.err;
    // A refusal is one line. Counting the newlines catches both a second message and a missing
    // line end.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The message has to help the user on: it names the folder where the product really is and the
    // option that overrides the check.
    EXPECT_NE(r.err.find("MainPath names C:\\Program Files\\Zorvik\\"), std::string::npos);
    EXPECT_NE(r.err.find("--force"), std::string::npos);
    EXPECT_EQ(Snapshot(machine_), before);

    // Without DEST: MainPath's folder.
    r = Run({"-q", "uninstall", Script("1.0")});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    EXPECT_FALSE(fs::exists(HostDest() / "ZorAgent.exe"));
    // The first uninstall took MainPath away, so the same command now finds no product and answers
    // 69.
    r = Run({"-q", "uninstall", Script("1.0")});
    EXPECT_EQ(r.code, 69) << r.out << r.err;
    EXPECT_NE(r.err.find("not installed: no MainPath"), std::string::npos) << r.err;

    // DEST's own log records an install: that is the product, MainPath or not.
    ASSERT_EQ(Run({"-q", "install", Disc("1.0"), "C:\\Second", Script("1.0")}).code, 194);
    ASSERT_EQ(Run({"-q", "install", Disc("1.0"), kDest, Script("1.0")}).code, 67);  // services
    r = Run({"-q", "uninstall", Script("1.0"), "C:\\Second"});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    EXPECT_FALSE(fs::exists(machine_ / "c" / "Second" / "ZorAgent.exe"));

    // --force: all the same.
    ASSERT_EQ(Run({"-q", "repair", Disc("1.0"), kDest, Script("1.0")}).code, 194);
    r = Run({"-q", "uninstall", "--force", Script("1.0"), "C:\\Elsewhere"});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    int code = 0;
    EXPECT_EQ(Status({}, &code)["main_path"].type, Json::Type::kNull);  // the key's values went
}

// Each of these commands meets a machine folder that does not exist. It must refuse with 103 and
// must not create the folder as a side effect, or a mistyped path would look like an empty
// machine.
TEST_F(DeployTest, OnlyInstallAndMachineNewMakeAMachine) {
    const std::string s = Script("1.0");
    const std::vector<std::vector<std::string>> calls = {
        {"uninstall", s, kDest},
        {"uninstall", s},
        {"upgrade", Disc("1.1"), s},
        {"repair", Disc("1.0"), kDest, s},
        {"status", s},
        {"machine", "show"},
        {"machine", "restart"},
        {"machine", "hold", "C:\\x"},
    };
    for (const auto& call : calls) {
        const Ran r = Run(call);
        EXPECT_EQ(r.code, 103) << call[0] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("no machine in"), std::string::npos) << r.err;
        // Checked after each call, so that a folder made by one command is blamed on that command
        // and not on the next.
        EXPECT_FALSE(fs::exists(machine_)) << call[0];
    }
}

TEST_F(DeployTest, TheVersionAndTheHelpWithItsCodes) {
    Ran r = Run({"--version"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Program and engine must report the same version, the one this test was compiled with.
    EXPECT_EQ(r.out, std::string("zorsetup ") + ZORSET_VERSION + ", engine " + ZORSET_VERSION +
                         " (linked into this native build)\n");
    r = Run({"--help"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The help pairs each full code with the exit code a shell sees, which is its remainder by
    // 256: 1602 - 1536 = 66, 1605 - 1536 = 69 and 1639 - 1536 = 103.
    for (const char* line : {"  1602 /  66  cancelled", "  1605 /  69  not installed",
                             "  1639 / 103  refused", "only install and machine new make one"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_FALSE(fs::exists(machine_));
}

// Gives each command that takes a DEST one that cannot be used: a relative name, trailing spaces
// or a trailing dot, a path of the host's own style, and Windows device names, which are reserved
// as a folder within the path too.
TEST_F(DeployTest, ADestIsCheckedBeforeAnythingRuns) {
    const std::string d = Disc("1.0"), s = Script("1.0");
    const std::vector<std::vector<std::string>> calls = {
        {"install", d, "Acme", s},
        {"install", d, "C:\\Acme  ", s},
        {"install", d, "C:\\CON", s},
        {"install", d, "/opt/acme", s},
        {"repair", d, "C:\\Acme.", s},
        {"uninstall", s, "Acme"},
        {"upgrade", d, s, "--dest", "LPT1"},
        {"status", s, "--dest", "C:\\nul\\x"},
        {"plan", d, "Acme", s},
        {"roundtrip", d, "Acme", s},
    };
    for (const auto& call : calls) {
        const Ran r = Run(call);
        EXPECT_EQ(r.code, 103) << call[0] << "\n" << r.out << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The text matters more than the code here. No machine exists, and uninstall or status
        // would answer 103 for that as well; this message shows that DEST was checked first.
        EXPECT_NE(r.err.find("it must be a full Windows path"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(machine_)) << call[0];
    }
}

// Uses a small disc of its own with two scripts, one that names a file the disc lacks and one with
// a line that cannot be read.
TEST_F(DeployTest, TheSummaryShowsTheCause) {
    const fs::path disc = work_ / "disc";
    fs::create_directories(disc);
    std::ofstream(disc / "a.txt") << "a";
    std::ofstream(disc / "missing.ini") << "[MANAGERS]\r\nA=1\r\n[MANAGER_A_COMMON]\r\n"
                                           "a.txt=a.txt\r\ngone.txt=gone.txt\r\n";
    std::ofstream(disc / "broken.ini") << "[MANAGERS]\r\nA=1\r\n[MANAGER_A_COMMON]\r\n"
                                          "a.txt=a.txt\r\nno equals here\r\n";
    Ran r = Run({"-q", "install", disc.string(), "C:\\A", (disc / "missing.ini").string()});
    EXPECT_EQ(r.code, 67) << r.out << r.err;
    // The source folder appears as drive D: in the engine's messages, so the host path of the disc
    // would not be found here.
    const size_t named = r.out.find("Checking for install file: Source=\"D:\\gone.txt\"");
    // The engine's text has an acute accent where an apostrophe would be expected; a plain
    // apostrophe in the search would not match.
    const size_t why = r.out.find("Couldn\u00B4t access to file");
    EXPECT_NE(named, std::string::npos) << r.out;
    EXPECT_LT(named, why) << r.out;
    // The record of a.txt succeeded, so it has no place in a summary of the cause.
    EXPECT_EQ(r.out.find("Checking for install file: Source=\"D:\\a.txt\""), std::string::npos);

    const std::string broken = (disc / "broken.ini").string();
    r = Run({"-q", "install", disc.string(), "C:\\B", broken});
    EXPECT_EQ(r.code, 67) << r.out << r.err;
    EXPECT_NE(r.out.find("error -10"), std::string::npos) << r.out;
    // The line without an equals sign is the fifth of broken.ini: two section headers, A=1 and
    // a.txt=a.txt come before it.
    EXPECT_NE(r.out.find("zorsetup check reports: " + broken + ":5: [MANAGER_A_COMMON] "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("run zorsetup check " + broken), std::string::npos) << r.out;
}

// Writes to one log path again and again, through success, failure and refusal. Each step reads
// the file afresh and expects the closing exit code line of its own run.
TEST_F(DeployTest, TheLogIsWrittenWhereAskedWhateverTheEnd) {
    const fs::path logFile = work_ / "logs" / "zorvik.log";
    // The folder has to exist beforehand; the last case below shows that a log path in a folder
    // that is not there is refused.
    fs::create_directories(logFile.parent_path());
    Ran r = Run({"-q", "--log", logFile.string(), "install", Disc("1.0"), kDest, Script("1.0")});
    ASSERT_EQ(r.code, 194) << r.out << r.err;
    std::string log = ReadHost(logFile);
    // A reverse search limited to position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(log.rfind("zorsetup: --machine ", 0), 0u) << log;  // the command first
    EXPECT_NE(log.find("******INSTALL START******"), std::string::npos);
    EXPECT_NE(log.find("<InstallFiles> Inicio Funci\xC3\xB3n"), std::string::npos);  // UTF-8
    // The log has plain line feeds, with no carriage returns left in the engine's part.
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_NE(log.find("zorsetup: Result: success; restart the machine to finish\n"),
              std::string::npos);
    // The expected line is 24 characters long with its line feed, so this compares the very end of
    // the log: nothing may follow the exit code.
    EXPECT_EQ(log.substr(log.size() - 24), "zorsetup: exit code 194\n");
    // Only this run's part of the engine's log.
    r = Run({"-q", "--log=" + logFile.string(), "install", Disc("1.0"), kDest, Script("1.0")});
    ASSERT_EQ(r.code, 67);
    log = ReadHost(logFile);
    // The engine's own log in DEST holds both installs by now. The first and the last match being
    // the same place means that the earlier run was not copied along.
    EXPECT_EQ(log.find("INSTALL START"), log.rfind("INSTALL START"));
    EXPECT_NE(log.find("Service already exists."), std::string::npos);
    EXPECT_NE(log.find("zorsetup: exit code 67\n"), std::string::npos);
    // A refusal, with no machine and no engine log behind it.
    const fs::path none = work_ / "none";
    // Uses a machine folder that was never made, so nothing but the refusal itself can supply the
    // text of the log.
    r = RunZorsetup(work_, none,
                    {"--log", logFile.string(), "install", Disc("1.0"), "Acme", Script("1.0")});
    ASSERT_EQ(r.code, 103);
    log = ReadHost(logFile);
    EXPECT_NE(log.find("zorsetup: refused: DEST \"Acme\" is refused"), std::string::npos) << log;
    EXPECT_NE(log.find("zorsetup: exit code 103\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(none));
    // A command line the parser refuses.
    r = Run({"--log", logFile.string(), "install", Disc("1.0")});
    ASSERT_EQ(r.code, 103);
    EXPECT_NE(ReadHost(logFile).find("zorsetup: exit code 103\n"), std::string::npos);

    // The access key is the one argument the log leaves out, in either form.
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    // The two spellings differ in where the key sits: as an argument of its own or behind the
    // equals sign. Both must be caught when the command line is written to the log.
    for (const std::vector<std::string>& given :
         {std::vector<std::string>{"--key", key}, std::vector<std::string>{"--key=" + key}}) {
        std::vector<std::string> args{"-q", "--log", logFile.string()};
        args.insert(args.end(), given.begin(), given.end());
        args.insert(args.end(), {"install", Disc("1.0"), "C:\\Keyed", Script("1.0")});
        r = Run(args);
        EXPECT_EQ(r.code, 103) << r.out << r.err;  // not the build's key
        log = ReadHost(logFile);
        // Only the value is dropped: the option's name and the command stay, so a reader of the
        // log still sees that a key was given.
        EXPECT_EQ(log.find(key), std::string::npos) << log;
        EXPECT_NE(log.find(" install "), std::string::npos) << log;
        EXPECT_NE(log.find("--key"), std::string::npos) << log;
    }
    // A log that cannot be written: refused before anything runs.
    r = RunZorsetup(work_, none,
                    {"--log", (work_ / "no" / "such" / "x.log").string(), "install", Disc("1.0"),
                     kDest, Script("1.0")});
    EXPECT_EQ(r.code, 103);
    EXPECT_EQ(r.err.rfind("zorsetup: --log ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(none));
}

// A product of many small files, each with its own bytes.
std::string MakeLargeProduct(const fs::path& disc, int files) {
    fs::create_directories(disc);
    std::ofstream script(disc / "large.ini", std::ios::binary);
    script << "[MANAGERS]\r\nLarge=1\r\n[MANAGER_Large_COMMON]\r\n";
    for (int i = 0; i < files; ++i) {
        char name[32];
        // The tests build the names again with the same pattern to find the files, so the two must
        // be changed together.
        std::snprintf(name, sizeof name, "file%04d.dat", i);
        script << name << "=" << name << "\r\n";
        // Length and byte value both depend on i, because the byte alone repeats after 256 files:
        // file0044 and file0300 both hold the value 44, but 556 and 812 bytes of it.
        std::ofstream(disc / name, std::ios::binary) << std::string(512 + i, static_cast<char>(i));
    }
    return (disc / "large.ini").string();
}

// In a forked child: becomes zorsetup with the arguments (127 when it cannot).
[[noreturn]] void ExecZorsetup(const std::vector<std::string>& args) {
    // execv wants pointers to non-const char, though it does not change the strings. The first
    // entry is the program's own path, by convention.
    std::vector<char*> argv{const_cast<char*>(ZORSETUP_EXE)};
    for (const std::string& a : args) {
        // Points into the caller's strings, so args has to stay unchanged until execv has taken
        // over.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(ZORSETUP_EXE, argv.data());
    // _exit and not exit: a forked copy of the test program must not run its exit handlers or
    // flush output buffers it shares with the parent by copy.
    _exit(127);
}

// Runs zorsetup as a child with its output in a small pipe, so that it can
// run only a little ahead of the reader; sends the signals once the line of
// record `after` was read (or never, with 0), all while the child is
// stopped, so that it meets them together, then reads to the end.
struct Child {
    // Stays -1 when the pipe could not be made and is set to -1 when a signal killed the child, so
    // it never equals a real exit code.
    int code = -1;
    std::string out, err;
};
Child RunAndSignal(const std::vector<std::string>& args, const fs::path& errFile, int after,
                   const std::vector<int>& signals, bool ignoreInterrupt) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    // With the usual, much larger pipe the child could be through all its records before the
    // parent has read the line it waits for, and the signals would come too late.
    fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        // Errors go to a file and not to a second pipe, so the parent has one stream to read and
        // the child cannot block on the other.
        const int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errFd, STDERR_FILENO);
        close(pipeFds[0]);
        // An ignored signal stays ignored across exec, while a handler would be reset, so this
        // must happen before the program is started.
        if (ignoreInterrupt) {
            ::signal(SIGINT, SIG_IGN);  // as a shell starts a background job
        }
        ExecZorsetup(args);
    }
    // The parent has to give up its own write end, or the reading loop would never see the end of
    // the output.
    close(pipeFds[1]);
    Child c;
    std::FILE* in = fdopen(pipeFds[0], "r");
    // The slash ends the number: "progress 10/" does not match the line of record 100 or of record
    // 1.
    const std::string mark = "progress " + std::to_string(after) + "/";
    bool sent = after == 0;
    char line[4096];
    // Goes on reading after the signals were sent. If it stopped, the child would block on the
    // full pipe and never reach its end.
    while (std::fgets(line, sizeof line, in) != nullptr) {
        c.out += line;
        if (!sent && std::string(line).rfind(mark, 0) == 0) {
            kill(pid, SIGSTOP);
            for (const int signal : signals) {
                kill(pid, signal);
            }
            kill(pid, SIGCONT);
            sent = true;
        }
    }
    std::fclose(in);
    int status = 0;
    // The error file is read only after the child has ended, when its text is complete.
    waitpid(pid, &status, 0);
    c.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    c.err = ReadHost(errFile);
    return c;
}

// Whether zorsetup, blocked writing its output to a pipe no one reads, ends
// at SIGINT: true when SIGINT ended it within ten seconds.
bool EndsAtInterrupt(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return false;
    }
    // Keeps the pipe small, so that the child soon fills it and stays blocked in a write.
    fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(pipeFds[0]);
        ExecZorsetup(args);
    }
    close(pipeFds[1]);
    char first = 0;
    // Waits for the first byte of output, which proves that exec has happened. A SIGINT sent
    // earlier could kill the forked copy of the test instead and pass for the right result.
    const bool writing = read(pipeFds[0], &first, 1) == 1;  // the program is at work
    kill(pid, SIGINT);
    int status = 0;
    pid_t ended = 0;
    // Polls 100 times with 100 ms between, which makes the ten seconds; a blocking wait would hang
    // the test if the program ignored the signal.
    for (int i = 0; i < 100 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0) {
            usleep(100 * 1000);
        }
    }
    // Still running: it is killed and collected so that no process is left behind. ended stays 0,
    // which makes the result false.
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The read end stays open until the child has ended. Closing it earlier would end the blocked
    // write by SIGPIPE and spoil the check of the cause.
    close(pipeFds[0]);
    // Asks for death by the signal itself. A program that catches SIGINT and exits with a code
    // does not count.
    return writing && ended == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
}

// Cancels an install of many files after its tenth record, compares the machine with the record
// number reported, lets repair complete it, and then repeats the repair under other combinations
// of signals.
TEST_F(DeployTest, CtrlCStopsBetweenTwoRecordsAndRepairFinishesTheJob) {
    constexpr int kFiles = 400;
    const fs::path disc = work_ / "large";
    const std::string script = MakeLargeProduct(disc, kFiles);
    const std::string dest = "C:\\Large";
    ASSERT_EQ(RunZorsetup(work_, fs::path(), {"machine", "new", machine_.string()}).code, 0);
    const fs::path logFile = work_ / "cancel.log";
    // Has no -q, because RunAndSignal times its signals by the progress lines. The machine is
    // named here since this list goes to the program as it is.
    const std::vector<std::string> install = {
        "--machine", machine_.string(), "--log", logFile.string(),
        "install",   disc.string(),     dest,    script};
    const Child c = RunAndSignal(install, work_ / "err.txt", 10, {SIGINT}, false);
    EXPECT_EQ(c.code, 66) << c.err;
    const size_t at = c.err.find("zorsetup: cancelled after record ");
    ASSERT_NE(at, std::string::npos) << c.err;
    // The phrase searched for is 33 characters long with its last space, so atoi starts at the
    // record number and stops after its digits.
    const int stopped = std::atoi(c.err.c_str() + at + 33);
    // At least 10, as the signal is sent once that record's line was read. The child may be a few
    // records ahead by then, so the exact number is not known beforehand.
    EXPECT_GE(stopped, 10);
    EXPECT_LT(stopped, kFiles);
    EXPECT_NE(c.err.find("zorsetup repair SOURCE DEST SCRIPT finishes the job"), std::string::npos);
    EXPECT_EQ(c.out.find("progress " + std::to_string(stopped + 1) + "/"), std::string::npos);
    EXPECT_EQ(c.out.find("Result:"), std::string::npos);
    const std::string log = ReadHost(logFile);
    EXPECT_NE(log.find("zorsetup: cancelled after record"), std::string::npos) << log;
    EXPECT_NE(log.find("******INSTALL START******"), std::string::npos);
    EXPECT_NE(log.find("zorsetup: exit code 66\n"), std::string::npos);

    // Every file there is whole; the records after the stop are not done.
    const fs::path host = machine_ / "c" / "Large";
    int present = 0;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%04d.dat", i);
        if (fs::exists(host / name)) {
            ++present;
            EXPECT_EQ(ReadHost(host / name), ReadHost(disc / name)) << name;
        }
    }
    // Each record copies one file, so a stop after record 25, say, must leave exactly 25 files.
    EXPECT_EQ(present, stopped);

    const Ran r = Run({"-q", "repair", disc.string(), dest, script});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%04d.dat", i);
        EXPECT_EQ(ReadHost(host / name), ReadHost(disc / name)) << name;
    }

    // Started with SIGINT ignored (a background job): it runs to its end.
    // SIGTERM always counts.
    const std::vector<std::string> again = {
        "--machine", machine_.string(), "repair", disc.string(), dest, script};
    Child d = RunAndSignal(again, work_ / "err.txt", 10, {SIGINT}, true);
    EXPECT_EQ(d.code, 0) << d.err;
    // SIGINT is ignored by this child too, yet SIGTERM still stops it with 66. One signal alone
    // brings no extra word about stopping.
    d = RunAndSignal(again, work_ / "err.txt", 10, {SIGTERM}, true);
    EXPECT_EQ(d.code, 66) << d.err;
    EXPECT_EQ(d.err.find("stopping after the record in progress"), std::string::npos) << d.err;

    // A second interrupt before the stop: answered with a word; one stop.
    d = RunAndSignal(again, work_ / "err.txt", 10, {SIGINT, SIGTERM}, false);
    EXPECT_EQ(d.code, 66) << d.err;
    const size_t word = d.err.find("zorsetup: stopping after the record in progress");
    EXPECT_NE(word, std::string::npos) << d.err;
    // Searching again from just behind the first match shows that the word is said once only, and
    // likewise the notice of the stop below.
    EXPECT_EQ(d.err.find("zorsetup: stopping", word + 1), std::string::npos) << d.err;
    const size_t stop = d.err.find("zorsetup: cancelled after record ");
    EXPECT_NE(stop, std::string::npos) << d.err;
    EXPECT_EQ(d.err.find("zorsetup: cancelled", stop + 1), std::string::npos) << d.err;

    // A command that changes no machine ends at Ctrl-C, as programs do:
    // here one with far more to say than a pipe holds.
    const std::string longDest = "C:\\" + std::string(200, 'x');
    EXPECT_TRUE(
        EndsAtInterrupt({"--machine", machine_.string(), "status", script, "--dest", longDest}));
}

}  // namespace
}  // namespace zor::test
