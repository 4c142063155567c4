// Writing a product's script: the script reference (docs/script.md) holds
// true (every complete script it shows passes check and installs on a new
// simulated machine, every mistake it shows is reported as shown), the
// table of mistakes, check and the install agreeing on generated scripts,
// and init.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/script_generator.h"
#include "zorsetup/zorsetup_run.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

// A fenced block of the page: the words after its opening fence and its
// lines.
struct Block {
    std::vector<std::string> info;  // "ini", "example", "os=win98" ...
    std::string text;
    int line = 0;  // of the page, for the failure message

    // The kind of a block is the second word of its fence, so a fence reading "ini example
    // os=win98" is an example and a bare "ini" fence is neither example nor mistake. The size test
    // comes first because a fence without words leaves info empty.
    bool Is(const std::string& word) const {
        return info.size() > 1 && info[0] == "ini" && info[1] == word;
    }
    // Compares the name together with its "=", so asking for "os" does not match a word like
    // "osx=1". A missing option and one with nothing after its "=" both come back empty, which
    // callers read as not given. The words were split at blanks, so a value cannot hold one.
    std::string Option(const std::string& name) const {
        for (const std::string& word : info) {
            if (word.compare(0, name.size() + 1, name + "=") == 0) {
                return word.substr(name.size() + 1);
            }
        }
        return std::string();
    }
};

// A line that starts with three backticks opens a block when none is open and closes the open one
// otherwise, whatever words follow the backticks. A fence must begin in the first column to be
// seen. Lines between blocks are passed over, though they still count for the line numbers.
std::vector<Block> Blocks(const std::string& page) {
    std::vector<Block> blocks;
    std::istringstream in(page);
    std::string line;
    // Points into blocks, whose storage may move on push_back. That is harmless because a push
    // happens only while this is null, and it is set to the new last element right after.
    Block* open = nullptr;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.compare(0, 3, "```") == 0) {
            if (open != nullptr) {
                open = nullptr;
                continue;
            }
            Block b;
            std::istringstream words(line.substr(3));
            for (std::string w; words >> w;) {
                b.info.push_back(w);
            }
            b.line = number;
            blocks.push_back(b);
            open = &blocks.back();
            continue;
        }
        if (open != nullptr) {
            // getline drops the newline, so the line end is put back as CR LF and the scripts cut
            // from the page have Windows line ends on disk. A reader of expected output has to
            // take the CR off again.
            open->text += line + "\r\n";
        }
    }
    return blocks;
}

// Makes the source file of every file line of a script below disc, so that
// whatever the install does is the script's own doing.
void MakeSources(const std::string& script, const fs::path& disc) {
    // The key is a copy because its separators are rewritten for the host: bin\acme.dll becomes
    // bin/acme.dll, which creates the folder bin below disc.
    for (std::string key : SourcesOf(script)) {
        for (char& c : key) {
            c = c == '\\' ? '/' : c;
        }
        // With an error code the call does not throw. A folder that cannot be made leaves its file
        // missing, and that shows up in what check and the install report.
        std::error_code ec;
        fs::create_directories((disc / key).parent_path(), ec);
        // The content holds the file's own key, so sources with different keys differ in content.
        std::ofstream(disc / key, std::ios::binary) << "the file " << key << "\r\n";
    }
}

// googletest builds a new fixture object for each test, so the tests share no scratch folder and
// can reuse names such as "machine". The page is read again for each one too.
class AuthoringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        page_ = ReadHost(fs::path(ZORSET_SOURCE_DIR) / "docs" / "script.md");
        // A fatal failure in SetUp keeps the test body from running, so an unreadable page is
        // reported here and not as a missing example later.
        ASSERT_FALSE(page_.empty());
    }

    ScratchFolder scratch_{"zt-scriptdoc"};
    // Bound to scratch_, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    const std::filesystem::path& work_ = scratch_.path();
    std::string page_;
};

// Runs three commands per example: a new machine for the system the fence names, check against a
// folder holding the script and its sources, and the install from that same folder. Options on the
// fence stand in for what a user would type.
TEST_F(AuthoringTest, EveryWorkedExampleChecksCleanAndInstalls) {
    int examples = 0;
    for (const Block& b : Blocks(page_)) {
        if (!b.Is("example")) {
            continue;
        }
        // Counted so that the test cannot pass by finding nothing, should the fence words of the
        // page change.
        ++examples;
        SCOPED_TRACE("the example at line " + std::to_string(b.line) + " of docs/script.md");
        // The line of the opening fence is unique on the page, so no two examples share a disc or
        // a machine.
        const fs::path here = work_ / std::to_string(b.line);
        const fs::path disc = here / "disc";
        fs::create_directories(disc);
        // Binary mode keeps the CR LF that Blocks wrote; text mode on Windows would add a second
        // CR.
        std::ofstream(disc / "acme.ini", std::ios::binary) << b.text;
        MakeSources(b.text, disc);
        const std::string os = b.Option("os").empty() ? "win10-x64" : b.Option("os");
        // These go in front of the command word, for check and the install alike, so both see the
        // same values. A fence can give one define, since Option returns the first match.
        std::vector<std::string> defines;
        if (!b.Option("define").empty()) {
            defines = {"--define", b.Option("define")};
        }
        const fs::path machine = here / "machine";
        // Fatal, because check and the install below mean nothing without the machine. The path is
        // given as an argument here and as the machine of the run in the later calls.
        ASSERT_EQ(
            RunZorsetup(here, fs::path(), {"machine", "new", machine.string(), "--os", os}).code,
            0);
        std::vector<std::string> check = defines;
        check.insert(check.end(),
                     {"check", (disc / "acme.ini").string(), "--source", disc.string()});
        Ran r = RunZorsetup(here, machine, check);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // Warnings leave the exit code at 0, so the code alone would let an example with a warning
        // through.
        EXPECT_EQ(r.out.find(": warning: "), std::string::npos) << r.out;

        std::vector<std::string> install = defines;
        install.insert(install.end(), {"--quiet", "install", disc.string(),
                                       "C:\\Program Files\\Acme", (disc / "acme.ini").string()});
        r = RunZorsetup(here, machine, install);
        // 194 counts as an install that went through, as it does in ExpectInstallAgrees and Judge.
        EXPECT_TRUE(r.code == 0 || r.code == 194) << r.code << "\n" << r.out << r.err;
    }
    EXPECT_GE(examples, 8);  // the page shows one per kind of section
}

// Checks acme.ini on a new machine, then installs it there: what check
// said and what the install did.
struct Verdict {
    std::string out;  // check's lines, the script named acme.ini
    // Both codes start at a value that matches neither success nor the failure code 67, so a
    // verdict that was never filled in cannot pass for a good run.
    int checkCode = -1;
    int installCode = -1;
    std::string installOut;
};

Verdict CheckAndInstall(const fs::path& here, const std::string& script,
                        const std::string& os = "win10-x64") {
    // The whole run lives below the caller's folder, so a caller that wants a machine without
    // earlier installs has to pass a folder not used before.
    const fs::path disc = here / "disc";
    fs::create_directories(disc);
    std::ofstream(disc / "acme.ini", std::ios::binary) << script;
    MakeSources(script, disc);
    const fs::path machine = here / "machine";
    RunZorsetup(here, fs::path(), {"machine", "new", machine.string(), "--os", os});
    Verdict v;
    const std::string path = (disc / "acme.ini").string();
    // The destination given to check is the one the install below uses. Without that the two could
    // judge different expansions of %InstallPath%, and a disagreement between them would prove
    // nothing.
    Ran r = RunZorsetup(here, machine,
                        {"check", path, "--source", disc.string(), "--dest", "C:\\Acme"});
    v.checkCode = r.code;
    // Shortens the script's full path to its bare name, so that expected text can be written
    // without the scratch folder. The search resumes at the start of the replacement, which is
    // shorter than the path and cannot contain it, so the loop ends.
    for (size_t at = 0; (at = r.out.find(path, at)) != std::string::npos;) {
        r.out.replace(at, path.size(), "acme.ini");
    }
    v.out = r.out;
    r = RunZorsetup(here, machine, {"--quiet", "install", disc.string(), "C:\\Acme", path});
    v.installCode = r.code;
    // Both streams are kept, since this text is printed when a test fails. No verdict is drawn
    // from it, only from the exit code.
    v.installOut = r.out + r.err;
    return v;
}

int ProblemLines(const std::string& out) {
    // Counts the lines that give a line number. In "acme.ini:4: error: x" followed by "acme.ini:
    // y" the first counts and the second does not, because a blank follows its colon. The total is
    // 1.
    int n = 0;
    // The search text starts with a newline, so a mention of acme.ini in the middle of a message
    // is not counted.
    for (size_t at = 0; (at = out.find("\nacme.ini:", at)) != std::string::npos; ++at) {
        n += out.compare(at, 11, "\nacme.ini: ") == 0 ? 0 : 1;
    }
    // The first line has no newline before it and the loop misses it, so it is tested separately
    // here and adds 0 or 1.
    return n + (out.compare(0, 9, "acme.ini:") == 0 && out.compare(0, 10, "acme.ini: ") != 0);
}

// Errors are what the install fails on, warnings what it goes on with.
void ExpectInstallAgrees(const Verdict& v, bool error) {
    if (error) {
        // Both commands have to end with the same code 67; another failure code of the install
        // would point to a different cause than the script.
        EXPECT_EQ(v.checkCode, 67) << v.out;
        EXPECT_EQ(v.installCode, 67) << v.installOut;
    } else {
        EXPECT_EQ(v.checkCode, 0) << v.out;
        EXPECT_TRUE(v.installCode == 0 || v.installCode == 194) << v.installOut;
    }
}

// Whether check and the install disagree on a script: check reports no
// error and the install fails, or the install fails and check reported no
// error (the same); or check reports an error the install goes through.
// Only the first is a bug of check for sure; the second is told apart.
enum class Agreement { kAgree, kMissedFailure, kFalseError };

Agreement Judge(const Verdict& v) {
    // Looks at the exit code of the install alone, while check's side is read from its error lines
    // and not from its code, because some of those errors have to be left out.
    const bool failed = v.installCode != 0 && v.installCode != 194;
    // Errors of the sections only an uninstall or an upgrade reads are no
    // install's.
    bool error = false;
    // The text searched for has 10 characters, so at + 10 is the first letter of the section name,
    // and 15 characters are enough for the longer prefix, UPGRADE_DELETE_. Warnings do not match,
    // and neither does an error printed without a section.
    for (size_t at = 0; (at = v.out.find(": error: [", at)) != std::string::npos; ++at) {
        const std::string section = v.out.substr(at + 10, 15);
        // One error of another section is enough and stays set. A script whose single error is in
        // [UNINSTALL_REGISTRY_ENTRIES_COMMON] makes check end with 67 while the install succeeds,
        // and that counts as agreement.
        error = error || (section.compare(0, 10, "UNINSTALL_") != 0 &&
                          section.compare(0, 15, "UPGRADE_DELETE_") != 0);
    }
    // An install that failed with an error from check, and one that went through without, both
    // fall to kAgree at the end.
    if (failed && !error) {
        return Agreement::kMissedFailure;
    }
    return !failed && error ? Agreement::kFalseError : Agreement::kAgree;
}

TEST_F(AuthoringTest, EveryMistakeShownIsReportedOnItsLine) {
    const std::vector<Block> blocks = Blocks(page_);
    int mistakes = 0;
    // Stops one short of the end because a mistake is read together with the block after it, which
    // holds the output check should give.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        if (!blocks[i].Is("mistake")) {
            continue;
        }
        ++mistakes;
        SCOPED_TRACE("the mistake at line " + std::to_string(blocks[i].line) +
                     " of docs/script.md");
        // Fatal, since comparing with a block that is not check output would give misleading
        // failures. It ends the whole test, not just this mistake.
        ASSERT_EQ(blocks[i + 1].info, (std::vector<std::string>{"text", "check"}));
        const Verdict v = CheckAndInstall(work_ / std::to_string(blocks[i].line), blocks[i].text);
        std::istringstream expected(blocks[i + 1].text);
        int lines = 0;
        bool error = false;
        for (std::string line; std::getline(expected, line);) {
            // Blocks ends its lines with CR LF, while check's output is searched with a plain
            // newline below.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ++lines;
            error = error || line.find(": error: ") != std::string::npos;
            // The newline is part of the search, so the expected line has to run to the very end
            // of a reported line; a message that goes on longer fails.
            EXPECT_NE(v.out.find(line + "\n"), std::string::npos) << line << "\n" << v.out;
        }
        // The search above finds lines that are missing; this count finds those check reports
        // beyond the page. It also means each line of the expected block has to carry a line
        // number.
        EXPECT_EQ(ProblemLines(v.out), lines) << v.out;
        // One expected error makes the whole script an error, even with warnings beside it.
        ExpectInstallAgrees(v, error);
    }
    EXPECT_GE(mistakes, 7);
}

// The mistakes a page cannot show, and the rest of the rules: each reported
// on its line, as an error when the install fails and as a warning when it
// goes on.
TEST_F(AuthoringTest, TheMistakesTable) {
    const std::string head = "[MANAGERS]\nAcme=1\n";  // lines 1 and 2
    const std::string service =
        "[SERVICE_ENTRY_Acme_NT]\nImagePath=%InstallPath%acme.exe\n"
        "Type=16\nStart=3\n";  // lines 3 to 6
    struct Row {
        std::string script;
        int line;
        bool error;
        std::string section, text;
    };
    const Row rows[] = {
        {head + "[MANAGER_Acme_COMMON]\nSvc.exe=Svc" + std::string(1, '\0') + ".exe\n", 4, false,
         "MANAGER_Acme_COMMON", "reads it only up to there, as \"Svc.exe=Svc\""},
        {head + "[REGISTRY_ENTRIES_COMMON]\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\" +
             std::string(100000, 'A') + "\nX=@REG_SZ@1\n",
         4, false, "REGISTRY_ENTRIES_COMMON",
         "has 100028 characters: the engine keeps its first 255"},
        {head + service + "DisplayName=Acme\n" +
             "[SERVICE_ENTRY_AcmeTwo_NT]\n"
             "ImagePath=%InstallPath%two.exe\nType=16\nStart=3\nDisplayName=Acme\n"
             "[MANAGER_PLUGINS_Acme]\nAcmeTwo=1\n",
         12, true, "SERVICE_ENTRY_AcmeTwo_NT", "is taken by the service Acme"},
        {head + service + "ErrorControl=7\n", 7, true, "SERVICE_ENTRY_Acme_NT",
         "ErrorControl=7 is not an error control"},
        {head + "[SERVICE_ENTRY_Acme_NT]\nImagePath=%InstallPath%acme.exe\nType=0x10\nStart=3\n", 5,
         true, "SERVICE_ENTRY_Acme_NT", "Type=0x10 is not a service type"},
        {head + "[SERVICE_ENTRY_Acme_NT]\nImagePath=C:\\acme.exe\nType=16\nStart=3\n", 4, true,
         "SERVICE_ENTRY_Acme_NT", "ImagePath does not begin with a variable"},
        {head + service + "StartJustAfterService=Other\n", 7, true, "SERVICE_ENTRY_Acme_NT",
         "a place in the load order needs a Group"},
        {head + service + "Colour=blue\n", 7, true, "SERVICE_ENTRY_Acme_NT",
         "\"Colour\" is not a service key"},
        {head + "[SERVICE_ENTRY_Acme_NT]\nImagePath=\"%InstallPath%acme.exe\nType=16\nStart=3\n", 4,
         true, "SERVICE_ENTRY_Acme_NT", "closing double quote"},
        {head + service +
             "[SERVICE_ENTRY_Acme_COMMON]\nImagePath=%InstallPath%b.exe\nType=16\n"
             "Start=3\n",
         7, true, "SERVICE_ENTRY_Acme_COMMON", "a second service named Acme"},
        {head + "[MANAGER_PLUGINS_Acme]\nReports=1\nReports=1\n[SERVICE_ENTRY_Reports_NT]\n"
                "ImagePath=%InstallPath%r.exe\nType=16\nStart=3\n",
         5, true, "MANAGER_PLUGINS_Acme", "Reports is listed again (first on line 4)"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=%Tools%acme.exe\n", 4, true, "MANAGER_Acme_COMMON",
         "%Tools% names no variable"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=%InstallPath\n", 4, true, "MANAGER_Acme_COMMON",
         "has no closing \"%\""},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=" + std::string(300, 'x') + "\n", 4, true,
         "MANAGER_Acme_COMMON", "at most 260 characters"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe\n", 4, true, "MANAGER_Acme_COMMON",
         "the line has no \"=\""},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\n%windows%missing.dll=missing.dll\n", 5,
         true, "MANAGER_Acme_COMMON", "C:\\Windows\\missing.dll does not exist"},
        {head + "[REGISTRY_ENTRIES_COMMON]\nKEY=HKLM\\SOFTWARE\\Acme\nX=@REG_SZ@1\n", 4, true,
         "REGISTRY_ENTRIES_COMMON", "not one of the full HKEY_ names"},
        {head +
             "[REGISTRY_ENTRIES_COMMON]\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\nL=@REG_LINK@x\n",
         5, true, "REGISTRY_ENTRIES_COMMON", "does not write the type \"REG_LINK\""},
        {head +
             "[REGISTRY_ENTRIES_COMMON]\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\nA=@REG_SZ@1=2\n",
         5, true, "REGISTRY_ENTRIES_COMMON", "a second \"=\""},
        {head + "[REGISTRY_ENTRIES_COMMON]\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\nA=REG_SZ 1\n",
         5, true, "REGISTRY_ENTRIES_COMMON", "a value line reads NAME=@TYPE@TEXT"},
        {head + "[REGISTRY_ENTRIES_COMMON]\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\n" +
             [] {
                 std::string v;
                 for (int i = 0; i < 21; ++i) {
                     v += "V" + std::to_string(i) + "=@REG_SZ@x\n";
                 }
                 return v;
             }(),
         25, true, "REGISTRY_ENTRIES_COMMON", "at most 20 values, this is the 21st"},
        {head + "[REGISTRY_ENTRIES_COMMON]\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\nN=@REG_DWORD@"
                "12abc\n",
         5, false, "REGISTRY_ENTRIES_COMMON", "written as 12, from its leading digits"},
        {head + "[REGISTRY_ENTRIES_COMMON]\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\n" +
             std::string(120, 'n') + "=@REG_SZ@x\n",
         5, false, "REGISTRY_ENTRIES_COMMON", "a value name keeps at most 99 characters"},
        {head + "[REGISTRY_ENTRIES_COMMON]\nKEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\nT=@REG_SZ@" +
             std::string(300, 't') + "\n",
         5, false, "REGISTRY_ENTRIES_COMMON", "this one has 300 and is cut"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\n[MANAGER_acme_common]\nx.dll=x.dll\n", 5,
         false, "MANAGER_acme_common", "the engine reads only the first (line 3)"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\n[PLUGIN_Stray_COMMON]\nx.dll=x.dll\n", 5,
         false, "PLUGIN_Stray_COMMON", "no list names the component"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\nagain.exe=%InstallPath%acme.exe\n", 5,
         false, "MANAGER_Acme_COMMON", "as line 4 of [MANAGER_Acme_COMMON] does already"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\nCustomServiceName=acme\nlate.dll=late."
                "dll\n",
         6, false, "MANAGER_Acme_COMMON", "after the CustomServiceName line"},
        {"Acme=1\n" + head + "[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\n", 1, false, "",
         "a line before the first section"},
        // Disagreements the generated scripts found, shrunk.
        {head + "[MANAGER_Acme_COMMON]\na.exe=" + std::string(256, 'x') + "\n", 4, true,
         "MANAGER_Acme_COMMON", "longer than 260 characters"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\nCustomServiceName=net\nd.txt=%"
                "InstallPath\n",
         6, false, "MANAGER_Acme_COMMON", "after the CustomServiceName line"},
        {head + "[SERVICE_ENTRY_Acme_NT]\nDisplayName=Acme\n", 0, false, "",
         "no section yields a record for this system: the install does nothing"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe\nb.dll=b.dll=c\n", 4, true, "MANAGER_Acme_COMMON",
         "gives a record without a source"},
        {head + "[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\n[UNINSTALL_REGISTRY_ENTRIES_COMMON]\n"
                "V=@REG_SZ@1\n",
         6, true, "UNINSTALL_REGISTRY_ENTRIES_COMMON", "before the first KEY= line"},
        {"[MANAGERS]\nAcme=1\nBroken\n[MANAGER_Acme_COMMON]\nacme.exe=acme.exe\n", 3, false,
         "MANAGERS", "the engine reads no manager of this list"},
        {head + "[MANAGER_PLUGINS_Acme]\nBroken\n", 4, true, "MANAGER_PLUGINS_Acme",
         "cannot read the script (-10)"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(n) + ": " + row.text);
        // The number goes up only here, after the trace above has used it, so "row 3" in a failure
        // message is also the folder row3.
        const Verdict v = CheckAndInstall(work_ / ("row" + std::to_string(n++)), row.script);
        // Line, severity and section are matched as one piece, so the right text at the wrong
        // severity does not pass.
        const std::string at = "acme.ini:" + std::to_string(row.line) + ": " +
                               (row.error ? "error" : "warning") + ": " +
                               (row.section.empty() ? "" : "[" + row.section + "] ");
        // Takes the first report with this place and severity. If a row led to two of them, only
        // the first would be compared with the text.
        const size_t found = v.out.find(at);
        ASSERT_NE(found, std::string::npos) << at << "\n" << v.out;
        // Cuts out the one line that was found, so the text cannot be satisfied by another problem
        // of the same script.
        EXPECT_NE(v.out.substr(found, v.out.find('\n', found) - found).find(row.text),
                  std::string::npos)
            << v.out;
        // A warning row has to stay free of errors altogether, since a single one would turn the
        // code into 67.
        EXPECT_EQ(v.checkCode, row.error ? 67 : 0) << v.out;
        // Judge is used instead of ExpectInstallAgrees because the table holds an error in an
        // uninstall section, which check refuses and the install passes over.
        EXPECT_EQ(Judge(v), Agreement::kAgree) << v.out << v.installOut;
    }
}

TEST_F(AuthoringTest, CheckSpeaksJson) {
    const fs::path here = work_ / "json";
    fs::create_directories(here);
    std::ofstream(here / "acme.ini") << "[MANAGERS]\nAcme=1\n[MANAGER_Acme_COMMON]\n"
                                        "acme.exe=acme.exe\n[REGISTRY_ENTRIES_COMMON]\n"
                                        "KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\n"
                                        "Q=@REG_DWORD@\"5\"\nL=@REG_LINK@x\n";
    // Runs without a machine, so the system comes from --os. No source folder is given either, and
    // acme.exe, which does not exist, is not among the problems expected.
    Ran r = RunZorsetup(here, fs::path(),
                        {"check", (here / "acme.ini").string(), "--os", "winxp", "--json"});
    EXPECT_EQ(r.code, 67);
    const std::string script = (here / "acme.ini").string();
    EXPECT_EQ(r.out, "{\"script\": \"" + script +
                         "\", \"system\": \"winxp\", \"problems\": [{\"line\": 7, \"section\": "
                         "\"REGISTRY_ENTRIES_COMMON\", \"severity\": \"warning\", \"text\": "
                         "\"\\\"\\\"5\\\"\\\" is not a decimal number: the value is written as "
                         "0\"}, {\"line\": 8, \"section\": \"REGISTRY_ENTRIES_COMMON\", "
                         "\"severity\": \"error\", \"text\": \"the engine does not write the type "
                         "\\\"REG_LINK\\\": the key fails at install (-9)\"}], \"errors\": 1, "
                         "\"warnings\": 1}\n");
}

// The shortest script, line by line, that still disagrees the same way.
std::string Shrink(const fs::path& work, std::string script, const std::string& os,
                   Agreement kind) {
    // Counts across all passes, not per pass, so that within one call no candidate runs in the
    // folder of an earlier one.
    int round = 0;
    // Each pass tries to drop one line at a time and starts over from the shorter script after the
    // first success. It ends when no single line can go. Each candidate costs a full check and
    // install, so long scripts shrink slowly.
    for (bool smaller = true; smaller;) {
        smaller = false;
        std::vector<std::string> lines;
        std::istringstream in(script);
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l);
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string candidate;
            for (size_t j = 0; j < lines.size(); ++j) {
                candidate += j == i ? "" : lines[j] + "\n";
            }
            const Verdict v =
                CheckAndInstall(work / ("shrink" + std::to_string(round++)), candidate);
            // Asks for the same kind of disagreement, not just any, so the result still shows the
            // problem that was found first.
            if (Judge(v) == kind) {
                script = candidate;
                smaller = true;
                // The list of lines no longer matches the script, so it has to be split again
                // before another line is tried.
                break;
            }
        }
    }
    return script;
}

// Check and the install side by side on a new machine with every source
// present: no error from check means the install goes through, and every
// failed install had an error from check. ZORSET_AGREEMENT_SEEDS=N runs N
// seeds (default 40).
TEST_F(AuthoringTest, CheckAndTheInstallAgreeOnGeneratedScripts) {
    const char* env = std::getenv("ZORSET_AGREEMENT_SEEDS");
    // atoi gives 0 for text that is not a number. No seed runs then, and the lower bound at the
    // end fails the test.
    const int seeds = env != nullptr ? std::atoi(env) : 40;
    int errors = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        // System and script are drawn from the same Choices, the system first. Keep that order, or
        // a seed reported earlier may no longer lead to the same script.
        Choices choices(static_cast<uint64_t>(seed));
        // win10-x64 stands twice, so two of the four entries lead to it.
        static const char* const kSystems[] = {"win10-x64", "win10-x64", "winxp", "win98"};
        const std::string os = choices.Pick(kSystems);
        const std::string script = GenerateScript(choices);
        const Verdict v = CheckAndInstall(work_ / ("seed" + std::to_string(seed)), script, os);
        errors += v.checkCode != 0 ? 1 : 0;
        const Agreement a = Judge(v);
        if (a == Agreement::kAgree) {
            continue;
        }
        const std::string shrunk = Shrink(work_, script, os, a);
        // Shrink returns the script alone, so it is run once more to have the output of both
        // commands for the message.
        const Verdict s = CheckAndInstall(work_ / "shrunk", shrunk, os);
        // Not fatal: the remaining seeds still run, and one test run can report several
        // disagreements.
        ADD_FAILURE() << "seed " << seed << " (" << os << "): "
                      << (a == Agreement::kMissedFailure ? "the install fails, check saw no error"
                                                         : "check reports an error the install "
                                                           "goes through")
                      << "\nshrunk:\n"
                      << shrunk << "check:\n"
                      << s.out << "install:\n"
                      << s.installOut;
    }
    // The scripts hold mistakes of both kinds: some fail, some go through.
    EXPECT_GT(errors, 0);
    // Shows that the generator does not make check refuse every script. Together with the bound
    // above it needs at least two seeds: with one, the count would have to be over 0 and under 1.
    EXPECT_LT(errors, seeds);
}

TEST_F(AuthoringTest, InitStartsAScriptThatChecksAndInstalls) {
    const fs::path disc = work_ / "acme-2.0";
    // The names are chosen for what a script line can hold: "=" separates the two sides of a line
    // and ";" starts a comment. ACME.EXE and acme.exe differ in case alone, so the test needs a
    // host file system that keeps them apart.
    for (const char* file : {"acme.exe", "bin/acme.dll", "doc/guide/readme.txt", "a=b.txt",
                             "SourceInfo.txt", ";notes.txt", "ACME.EXE"}) {
        fs::create_directories((disc / file).parent_path());
        // The content is the file's own relative path, which lets the installed copy be recognised
        // below.
        std::ofstream(disc / file) << file;
    }
    Ran r = RunZorsetup(work_, fs::path(), {"init", disc.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const fs::path script = disc / "acme20.ini";  // the folder's letters and digits
    const std::string text = ReadHost(script);
    EXPECT_NE(text.find("[MANAGERS]\r\nacme20=1\r\n"), std::string::npos) << text;
    // One unbroken piece from the section name to the blank line, so an extra file between or
    // after these three would fail. Host slashes have become backslashes on both sides.
    EXPECT_NE(text.find("[MANAGER_acme20_COMMON]\r\nACME.EXE=%InstallPath%ACME.EXE\r\n"
                        "bin\\acme.dll=%InstallPath%bin\\acme.dll\r\n"
                        "doc\\guide\\readme.txt=%InstallPath%doc\\guide\\readme.txt\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik\r\n"
                        "MainPath=@REG_SZ@%InstallPath%\r\n"),
              std::string::npos);
    // The service section is offered as comments, so the script installs no service until someone
    // removes the semicolons.
    EXPECT_NE(text.find(";[SERVICE_ENTRY_acme20_NT]\r\n;DisplayName=acme20\r\n"
                        ";ImagePath=\"%InstallPath%ACME.EXE\"\r\n"),
              std::string::npos);
    // What a line cannot name is left out and said so.
    for (const char* left : {"a=b.txt", "SourceInfo.txt", ";notes.txt", "acme.exe"}) {
        // The colon after the name belongs to the search, so the name has to be complete and be
        // followed by more text.
        EXPECT_NE(r.err.find(std::string("left out ") + left + ": "), std::string::npos)
            << left << "\n"
            << r.err;
    }

    r = RunZorsetup(work_, fs::path(), {"check", script.string(), "--source", disc.string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const fs::path machine = work_ / "machine";
    r = RunZorsetup(work_, machine,
                    {"--quiet", "install", disc.string(), "C:\\Acme", script.string()});
    // Accepts 0 alone, unlike the other installs in these tests, which also take 194.
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Drive C: of the simulated machine is the folder c below it. A file two folders deep shows
    // that the subfolders of the source arrive as well.
    EXPECT_EQ(ReadHost(machine / "c" / "Acme" / "doc" / "guide" / "readme.txt"),
              "doc/guide/readme.txt");

    // An existing script stays unless --force; the script itself is never
    // listed.
    std::ofstream(script, std::ios::app) << "; mine\r\n";
    r = RunZorsetup(work_, fs::path(), {"init", disc.string()});
    // The refusal must leave the file alone, which the line appended before this run proves.
    EXPECT_EQ(r.code, 103);
    EXPECT_NE(r.err.find("exists: give --force"), std::string::npos) << r.err;
    EXPECT_NE(ReadHost(script).find("; mine"), std::string::npos);
    r = RunZorsetup(work_, fs::path(), {"init", disc.string(), "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Equal to the first result to the byte, though acme20.ini now lies in the folder being
    // listed. The appended line is gone, and the script has not listed itself.
    EXPECT_EQ(ReadHost(script), text);
    r = RunZorsetup(work_, fs::path(),
                    {"init", disc.string(), "--name", "Acme", "-o", (work_ / "a.ini").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    // With the output going elsewhere, the acme20.ini in the folder is an ordinary file and is
    // listed like the others.
    EXPECT_NE(ReadHost(work_ / "a.ini").find("acme20.ini=%InstallPath%acme20.ini"),
              std::string::npos);
    // An underscore in the name is refused. Section names such as MANAGER_Acme_COMMON use it
    // between their parts.
    EXPECT_EQ(RunZorsetup(work_, fs::path(), {"init", disc.string(), "--name", "Acme_Agent"}).code,
              103);
}

}  // namespace
}  // namespace zor::test
