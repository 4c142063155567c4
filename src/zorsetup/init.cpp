// zorsetup init: a starting installation script for a folder of files.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text_case.h"
#include "zorsetup/commands.h"
#include "zorsetup/exit_codes.h"

namespace zor::setup {

namespace fs = std::filesystem;

namespace {

constexpr size_t kLongestName = 64;  // a manager's name in section names of 254 characters
// "%InstallPath%" and the path must stay within the 260 characters of a
// script path.
constexpr size_t kLongestPath = 260 - 13;

// Why a file cannot be a line of its own name, or empty when it can. path
// is in the ANSI code page, with backslashes.
std::string WhyNotListed(const std::string& path) {
    // Expects a path that is not empty, as the tests below read its first and last character. The
    // path stands on both sides of the line's "=", so one of its own would split the line in the
    // wrong place.
    if (path.find_first_of("=\r\n") != std::string::npos) {
        return "its name holds \"=\" or a line break, which ends a script line's source";
    }
    if (path[0] == ';' || path[0] == '[' || path[0] == ' ' || path[0] == '\t' ||
        path.back() == ' ' || path.back() == '\t') {
        return "it would read as a comment or a header, or lose its blanks";
    }
    if (path[0] == '%') {
        return "it would read as a variable";
    }
    if (StartsWithNoCase(path, "SourceInf") || StartsWithNoCase(path, "CustomServiceName") ||
        path == "DeleteAfterReboot") {
        return "the engine reads a line of that name as a driver or uninstall line";
    }
    // "%InstallPath%" is 13 characters, so 247 remain for the path: 247 passes, 248 is left out.
    if (path.size() > kLongestPath) {
        return "its path is longer than a script line may name";
    }
    return std::string();
}

// The manager's name made from a folder's name: its letters and digits.
std::string NameOf(const fs::path& folder) {
    // "My App 2.0" gives "MyApp20". A folder name without any ASCII letter or digit gives
    // "Product", so the result is never empty and always passes RunInit's own name check.
    std::string name;
    for (char c : folder.filename().string()) {
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            name += c;
        }
    }
    name = name.substr(0, kLongestName);
    return name.empty() ? "Product" : name;
}

}  // namespace

// Checks the arguments, collects the files, turns each into a script line or a warning, and only
// then writes. The whole text is built in memory first, so a refusal before the write leaves an
// existing script as it was.
int RunInit(const std::string& source, std::string name, std::string output, bool force) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        return Refuse("SOURCE " + source + " is not a folder");
    }
    fs::path root = fs::absolute(source, ec).lexically_normal();
    // A source written with a closing separator, or as ".", ends in an empty last part; its parent
    // is the same folder with a name NameOf can use.
    if (root.filename().empty()) {
        root = root.parent_path();
    }
    if (name.empty()) {
        name = NameOf(root);
    }
    const bool nameOk =
        name.size() <= kLongestName && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) &&
                   static_cast<unsigned char>(c) < 0x80;
        });
    if (name.empty() || !nameOk) {
        // Other characters end or split section and service names.
        return Refuse("--name " + name + ": letters and digits only, at most 64");
    }
    if (output.empty()) {
        output = (root / (name + ".ini")).string();
    }
    if (fs::exists(output, ec) && !force) {
        return Refuse(output + " exists: give --force to overwrite it");
    }
    // The script goes into the source folder by default, and with --force an old one may already
    // be there. Both sides are compared in canonical form, so the script does not list itself
    // however its path was spelt.
    const fs::path written = fs::weakly_canonical(fs::absolute(output, ec), ec);

    std::vector<fs::path> files;
    // An error ends the walk and is reported below, rather than giving a script that lacks part of
    // the folder. The path comparison has its own error code, so a file that cannot be resolved
    // does not stop the walk; it is listed.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code other;
        if (it->is_regular_file() && fs::weakly_canonical(it->path(), other) != written) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        return Refuse("cannot read the folder " + source + ": " + ec.message());
    }
    // The order of a directory walk is not fixed. Sorting makes the script the same on each run,
    // and settles which of two names differing in case is kept and which .exe is taken as the
    // program.
    std::sort(files.begin(), files.end());

    std::vector<std::string> lines;
    std::set<std::string> seen;  // the machine's names ignore letter case
    std::string program;
    for (const fs::path& file : files) {
        std::string relative;
        std::string why;
        try {
            relative = file.lexically_relative(root).generic_string();
        } catch (const std::exception&) {
            why = "the ANSI code page cannot spell its name";
        }
        std::replace(relative.begin(), relative.end(), '/', '\\');
        const std::string& ansi = relative;  // a system's names are in its ANSI code page
#ifndef _WIN32
        // The simulated machine names a lent folder's files by their host
        // bytes (UTF-8), which a script read in the ANSI code page cannot
        // spell.
        if (std::any_of(relative.begin(), relative.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            why = "a name that is not ASCII cannot be spelt for the simulated machine";
        }
#endif
        // The insert is tried only for a file with no fault so far, so one already refused does
        // not take the name from a later file.
        if (why.empty() && !seen.insert(ToLower(ansi)).second) {
            why = "another file has the same name but for letter case";
        }
        if (why.empty()) {
            why = WhyNotListed(ansi);
        }
        if (!why.empty()) {
            std::cerr << "zorsetup: left out " << relative << ": " << why << "\n";
            continue;
        }
        // "bin\tool.exe" becomes "bin\tool.exe=%InstallPath%bin\tool.exe". No backslash is put
        // between the two parts, so the variable's value has to end in one.
        lines.push_back(ansi + "=%InstallPath%" + ansi);
        // Only the first .exe in sorted order is kept. The size test comes first because size() -
        // 4 would wrap around on a shorter name.
        if (program.empty() && ansi.size() > 4 && ToLower(ansi.substr(ansi.size() - 4)) == ".exe") {
            program = ansi;
        }
    }
    if (lines.empty()) {
        return Refuse("SOURCE " + source + " holds no file a script can list");
    }
    // Only a placeholder for the ImagePath line below, which is written as a comment.
    if (program.empty()) {
        program = name + ".exe";
    }

    std::string text;
    auto line = [&text](const std::string& s) { text += s + "\r\n"; };
    line("; Installation script of " + name + ", started by zorsetup init.");
    line("; Saved in the ANSI code page (Windows-1252); the reference of every");
    line("; section is the script reference of zorsetup (docs/script.md).");
    line("");
    line("[MANAGERS]");
    line(name + "=1");
    line("");
    line("[MANAGER_" + name + "_COMMON]");
    for (const std::string& l : lines) {
        line(l);
    }
    line("");
    line("; An upgrade without a destination finds the installation folder here.");
    line("[REGISTRY_ENTRIES_COMMON]");
    line("KEY=HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik");
    // By the note on RunOperation, an uninstall without a destination takes MainPath too, so a
    // script without this value loses more than the upgrade.
    line("MainPath=@REG_SZ@%InstallPath%");
    line("");
    line("; A service of " + name + ": remove the \";\" of the lines below and fill them in");
    line("; (Type 16: a program of its own; Start 2 automatic, 3 on demand, 4 disabled).");
    line(";[SERVICE_ENTRY_" + name + "_NT]");
    line(";DisplayName=" + name);
    line(";ImagePath=\"%InstallPath%" + program + "\"");
    line(";Type=16");
    line(";Start=3");
    line(";ErrorControl=1");

    // Binary mode keeps the "\r\n" of each line as it is; text mode on Windows would write a
    // second "\r".
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the stream, so the test after it catches a full disk as well as a file that
    // could not be opened.
    out.close();
    if (!out) {
        return Refuse("cannot write " + output);
    }
    std::cout << "Wrote " << output << ": " << lines.size()
              << (lines.size() == 1 ? " file" : " files") << " of manager " << name << "\n";
    // Files left out do not change the exit code; they show only as warnings on stderr and in the
    // count above.
    return kExitSuccess;
}

}  // namespace zor::setup
