// The script reference (docs/script.md) holds true: every complete script
// it shows passes check and installs on a new simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zorsetup/zorsetup_run.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

// A fenced block of the page: the words after its opening fence and its
// lines.
struct Block {
    std::vector<std::string> info;  // "ini", "example", "os=win98" ...
    std::string text;
    int line = 0;  // of the page, for the failure message

    // The first two words have to stand in this order, so a fence with only ini, or with an option
    // in second place, does not count. Options may follow in any order.
    bool Is(const std::string& word) const {
        return info.size() > 1 && info[0] == "ini" && info[1] == word;
    }
    // The equals sign is part of the comparison, so os finds os=win98 and returns win98 but does
    // not match a longer word such as osx=1. The first match wins, and a missing option looks the
    // same as one with an empty value.
    std::string Option(const std::string& name) const {
        for (const std::string& word : info) {
            if (word.compare(0, name.size() + 1, name + "=") == 0) {
                return word.substr(name.size() + 1);
            }
        }
        return std::string();
    }
};

std::vector<Block> Blocks(const std::string& page) {
    std::vector<Block> blocks;
    std::istringstream in(page);
    std::string line;
    // Points into blocks while a fence is open. That is sound only because nothing is pushed until
    // the fence closes; growing the vector in between could leave the pointer dangling.
    Block* open = nullptr;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The same marker opens and closes, so the state of open decides which it is. A fence that
        // is not closed takes in the rest of the page.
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
            // getline has removed the line end, and the scripts are written with CR LF, so both
            // characters are put back.
            open->text += line + "\r\n";
        }
    }
    return blocks;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        // The casts matter: tolower is undefined for negative values, which a plain char above 127
        // can have.
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Makes the source file of every file line of a script below disc, so that
// whatever the install does is the script's own doing.
void MakeSources(const std::string& script, const fs::path& disc) {
    std::istringstream in(script);
    std::string line;
    // Tells whether the current section's lines name source files; it is set again at each section
    // head.
    bool files = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            const std::string name = line.substr(1, line.find(']') - 1);
            // The underscore keeps [MANAGERS] out, whose lines are names and not files.
            // MANAGER_PLUGINS_ sections would match the first prefix, so they are excluded by
            // name.
            files = (StartsWithNoCase(name, "MANAGER_") &&
                     !StartsWithNoCase(name, "MANAGER_PLUGINS_")) ||
                    StartsWithNoCase(name, "PLUGIN_") ||
                    StartsWithNoCase(name, "UNINSTALL_FILES_") ||
                    StartsWithNoCase(name, "UPGRADE_DELETE_FILES_");
            continue;
        }
        const size_t eq = line.find('=');
        // An empty line has no equals sign, so the middle test skips it before line[0] is read.
        if (!files || eq == std::string::npos || line[0] == ';') {
            continue;
        }
        std::string key = line.substr(0, eq);
        if (StartsWithNoCase(key, "%SrcPath%")) {
            // The prefix is nine characters long: %SrcPath%sub\held.txt becomes sub\held.txt, a
            // path below the disc. A key starting with another variable is skipped below.
            key = key.substr(9);
        }
        if (key.empty() || key[0] == '%' || StartsWithNoCase(key, "SourceInf") ||
            StartsWithNoCase(key, "CustomServiceName") || key == "DeleteAfterReboot") {
            continue;
        }
        for (char& c : key) {
            // On the host a backslash would be part of one long file name; turned into slashes,
            // the key gives real folders.
            c = c == '\\' ? '/' : c;
        }
        fs::create_directories((disc / key).parent_path());
        std::ofstream(disc / key, std::ios::binary) << "the file " << key << "\r\n";
    }
}

class ScriptDocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "zt-scriptdoc-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable string,
        // which then holds the real path.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        work_ = tmpl;
        page_ = ReadHost(fs::path(ZORSET_SOURCE_DIR) / "docs" / "script.md");
        // An empty page holds no examples, so the test stops here rather than later at a confusing
        // count.
        ASSERT_FALSE(page_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, so cleaning up cannot
        // fail a test.
        fs::remove_all(work_, ec);
    }

    fs::path work_;
    std::string page_;
};

TEST_F(ScriptDocTest, EveryWorkedExampleChecksCleanAndInstalls) {
    int examples = 0;
    for (const Block& b : Blocks(page_)) {
        if (!b.Is("example")) {
            continue;
        }
        ++examples;
        SCOPED_TRACE("the example at line " + std::to_string(b.line) + " of docs/script.md");
        // Two fences cannot start on the same line, so the line number gives each example its own
        // disc and machine, and nothing one installs is seen by the next.
        const fs::path here = work_ / std::to_string(b.line);
        const fs::path disc = here / "disc";
        fs::create_directories(disc);
        std::ofstream(disc / "acme.ini", std::ios::binary) << b.text;
        MakeSources(b.text, disc);
        const std::string os = b.Option("os").empty() ? "win10-x64" : b.Option("os");
        // Kept apart because the defines go in front of the command word in both runs below.
        // Option returns only the first match, so a block can carry one define.
        std::vector<std::string> defines;
        if (!b.Option("define").empty()) {
            defines = {"--define", b.Option("define")};
        }
        const fs::path machine = here / "machine";
        ASSERT_EQ(
            RunZorsetup(here, fs::path(), {"machine", "new", machine.string(), "--os", os}).code,
            0);
        std::vector<std::string> check = defines;
        check.insert(check.end(),
                     {"check", (disc / "acme.ini").string(), "--source", disc.string()});
        Ran r = RunZorsetup(here, machine, check);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // Looked for separately from the code, so that a warning in a worked example fails the
        // test in its own right.
        EXPECT_EQ(r.out.find(": warning: "), std::string::npos) << r.out;

        std::vector<std::string> install = defines;
        install.insert(install.end(), {"--quiet", "install", disc.string(),
                                       "C:\\Program Files\\Acme", (disc / "acme.ini").string()});
        r = RunZorsetup(here, machine, install);
        EXPECT_TRUE(r.code == 0 || r.code == 194) << r.code << "\n" << r.out << r.err;
    }
    // If the fence words changed and Is no longer matched, the loop would check nothing and still
    // pass; this floor catches that.
    EXPECT_GE(examples, 8);  // the page shows one per kind of section
}

TEST_F(ScriptDocTest, InitStartsAScriptThatChecksAndInstalls) {
    const fs::path disc = work_ / "acme-2.0";
    // Each file holds its own name as content, which the install is checked against later. The
    // last four test the listing: an equals sign would split the line, a leading semicolon makes a
    // comment, SourceInfo starts like a key word, and ACME.EXE differs from acme.exe only in case.
    for (const char* file : {"acme.exe", "bin/acme.dll", "doc/guide/readme.txt", "a=b.txt",
                             "SourceInfo.txt", ";notes.txt", "ACME.EXE"}) {
        fs::create_directories((disc / file).parent_path());
        std::ofstream(disc / file) << file;
    }
    Ran r = RunZorsetup(work_, fs::path(), {"init", disc.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const fs::path script = disc / "acme20.ini";  // the folder's letters and digits
    const std::string text = ReadHost(script);
    EXPECT_NE(text.find("[MANAGERS]\r\nacme20=1\r\n"), std::string::npos) << text;
    // The section head before the first line and the blank line after the last show that these
    // three files are the whole list, so no unusable name slipped in.
    EXPECT_NE(text.find("[MANAGER_acme20_COMMON]\r\nACME.EXE=%InstallPath%ACME.EXE\r\n"
                        "bin\\acme.dll=%InstallPath%bin\\acme.dll\r\n"
                        "doc\\guide\\readme.txt=%InstallPath%doc\\guide\\readme.txt\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik\r\n"
                        "MainPath=@REG_SZ@%InstallPath%\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(";[SERVICE_ENTRY_acme20_NT]\r\n;DisplayName=acme20\r\n"
                        ";ImagePath=\"%InstallPath%ACME.EXE\"\r\n"),
              std::string::npos);
    // What a line cannot name is left out and said so.
    for (const char* left : {"a=b.txt", "SourceInfo.txt", ";notes.txt", "acme.exe"}) {
        EXPECT_NE(r.err.find(std::string("left out ") + left + ": "), std::string::npos)
            << left << "\n"
            << r.err;
    }

    r = RunZorsetup(work_, fs::path(), {"check", script.string(), "--source", disc.string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const fs::path machine = work_ / "machine";
    r = RunZorsetup(work_, machine,
                    {"--quiet", "install", disc.string(), "C:\\Acme", script.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Drive C: of the machine is the folder c below it. The file's content shows that the nested
    // source path was found and copied.
    EXPECT_EQ(ReadHost(machine / "c" / "Acme" / "doc" / "guide" / "readme.txt"),
              "doc/guide/readme.txt");

    // An existing script stays unless --force; the script itself is never
    // listed.
    std::ofstream(script, std::ios::app) << "; mine\r\n";
    r = RunZorsetup(work_, fs::path(), {"init", disc.string()});
    EXPECT_EQ(r.code, 103);
    EXPECT_NE(r.err.find("exists: give --force"), std::string::npos) << r.err;
    EXPECT_NE(ReadHost(script).find("; mine"), std::string::npos);
    r = RunZorsetup(work_, fs::path(), {"init", disc.string(), "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    // By now acme20.ini lies in the folder itself, so an equal text also shows that it was not
    // listed as a product file.
    EXPECT_EQ(ReadHost(script), text);
    r = RunZorsetup(work_, fs::path(),
                    {"init", disc.string(), "--name", "Acme", "-o", (work_ / "a.ini").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    // With the output written elsewhere, the acme20.ini on the disc is a file like the others and
    // is listed.
    EXPECT_NE(ReadHost(work_ / "a.ini").find("acme20.ini=%InstallPath%acme20.ini"),
              std::string::npos);
    // Underscores divide the parts of section names such as MANAGER_acme20_COMMON, and a product
    // name with one in it is refused.
    EXPECT_EQ(RunZorsetup(work_, fs::path(), {"init", disc.string(), "--name", "Acme_Agent"}).code,
              103);
}

}  // namespace
}  // namespace zor::test
