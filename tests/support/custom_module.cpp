/*
 * Puts a built module on the machine and exchanges text files with it: results to return go into
 * one, and its journal of calls comes back in the other. Both lie beside the module under its name
 * without the extension, so every helper must be given the same module path. ModuleCalls reads the
 * journal, CallsOf picks one entry's lines from it and RecordBytes decodes the hex in such a line.
 */
#include "support/custom_module.h"

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace zor::test {

namespace {

// Where the build left a module, as this test program opens it (under Wine
// the host's root is drive Z:).
std::string BuiltPath(TestModule which) {
    std::string path =
        which == TestModule::Complete ? ZORSET_TEST_MODULE : ZORSET_TEST_MODULE_LACKING;
#if defined(_WIN32)
    // "/out/m.dll" becomes "Z:\out\m.dll"; a relative path only has its slashes turned.
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    if (!path.empty() && path[0] == '\\') {
        path = "Z:" + path;
    }
#endif
    return path;
}

std::string Stem(const std::string& modulePath) {
    size_t dot = modulePath.rfind('.');
    size_t sep = modulePath.find_last_of("\\/");
    // A dot before the last separator belongs to a directory: "C:\v1.2\mod" stays whole, while
    // "C:\v1.2\mod.dll" loses its ".dll".
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) {
        return modulePath;
    }
    return modulePath.substr(0, dot);
}

std::string Directory(const std::string& winPath) {
    size_t sep = winPath.find_last_of('\\');
    // A bare file name gives an empty string, and PlaceTestModule then makes no directory.
    return sep == std::string::npos ? std::string() : winPath.substr(0, sep);
}

}  // namespace

std::string TestModuleBytes(TestModule which) {
    std::ifstream in(BuiltPath(which), std::ios::binary);
    std::ostringstream bytes;
    if (in) {
        bytes << in.rdbuf();
    }
    return bytes.str();
}

bool PlaceTestModule(Machine& machine, const std::string& winPath, TestModule which) {
    const std::string bytes = TestModuleBytes(which);
    // An unreadable module and an empty one look the same here, and neither is placed.
    if (bytes.empty()) {
        return false;
    }
    std::string dir = Directory(winPath);
    if (!dir.empty() && !machine.MakeDirs(dir)) {
        return false;
    }
    return machine.WriteFile(winPath, bytes);
}

bool SetModuleResult(Machine& machine, const std::string& modulePath, const std::string& entry,
                     uint32_t value) {
    std::string path = Stem(modulePath) + ".results";
    std::string text = machine.ReadFile(path).value_or(std::string());
    // Lines are added, so results set earlier for other entries are kept.
    text += entry + "=" + std::to_string(value) + "\n";
    return machine.WriteFile(path, text);
}

std::vector<std::string> ModuleCalls(Machine& machine, const std::string& modulePath) {
    std::vector<std::string> lines;
    std::optional<std::string> text = machine.ReadFile(Stem(modulePath) + ".calls");
    if (!text) {
        return lines;
    }
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

void ClearModuleCalls(Machine& machine, const std::string& modulePath) {
    machine.Remove(Stem(modulePath) + ".calls");
}

std::vector<std::string> CallsOf(const std::vector<std::string>& calls, const std::string& entry) {
    std::vector<std::string> out;
    for (const std::string& line : calls) {
        // The name must end the line or be followed by a space, so "load" does not match "loader".
        if (line.compare(0, entry.size(), entry) == 0 &&
            (line.size() == entry.size() || line[entry.size()] == ' ')) {
            out.push_back(line);
        }
    }
    return out;
}

std::string RecordBytes(const std::string& journalLine) {
    size_t space = journalLine.find(' ');
    if (space == std::string::npos) {
        return std::string();
    }
    std::string hex = journalLine.substr(space + 1);
    if (hex.size() % 2 != 0) {
        return std::string();
    }
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Two digits make one byte: "_0002_ 4D5A" gives 4D and 5A. The text must be hex, since
        // std::stoul throws when it finds no digit.
        bytes.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace zor::test
