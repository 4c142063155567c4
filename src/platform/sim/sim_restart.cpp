// The simulated restart: the work the system does at its next start for the
// file operations that were scheduled for it.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_files.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_service_db.h"
#include "platform/text_code.h"

namespace zor::sim {

namespace {

// The key=value lines of the first section of that name in INI text.
std::vector<std::pair<std::string, std::string>> SectionLines(const std::string& text,
                                                              const std::string& section) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    bool seen = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string t(Trim(line));
        if (!t.empty() && t[0] == '[') {
            const size_t close = t.find(']');
            if (close != std::string::npos) {
                const bool match = !seen && EqualsNoCase(Trim(t.substr(1, close - 1)), section);
                inside = match;
                seen = seen || match;
                continue;
            }
        }
        if (!inside || t.empty() || t[0] == ';') {
            continue;
        }
        const size_t eq = t.find('=');
        if (eq != std::string::npos) {
            lines.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
        }
    }
    return lines;
}

std::string WithoutNtPrefix(const std::string& path) {
    return path.compare(0, 4, "\\??\\") == 0 ? path.substr(4) : path;
}

}  // namespace

void SimMachine::Restart() {
    CloseAll();
    // The start-time file work runs before any service starts: their
    // programs are replaced while nothing holds them.
    RestartFiles();
    services().Restart();
}

void SimMachine::RestartFiles() {
    SimFiles files(*this);

    // Each family carries out its own list only: WININIT.INI on the 9x
    // family, the pending file operations on the NT family.
    if (os.platformId == os::kVerPlatformWin32Windows) {
        // "target=source" replaces target by source, "NUL=source" deletes
        // source; the file is kept as WININIT.BAK afterwards.
        const std::string wininit = windowsDirectory + "\\WININIT.INI";
        if (auto text = ReadFile(wininit)) {
            for (const auto& [target, source] : SectionLines(*text, "rename")) {
                if (EqualsNoCase(target, "NUL")) {
                    files.DeleteFileA(source.c_str());
                } else {
                    files.MoveFileExA(source.c_str(), target.c_str(), os::kMoveFileReplaceExisting);
                }
            }
            files.MoveFileExA(wininit.c_str(), (windowsDirectory + "\\WININIT.BAK").c_str(),
                              os::kMoveFileReplaceExisting);
        }
        return;
    }

    // The pending operations, in the order they were recorded, up to the
    // first empty source. An empty target deletes the source (a directory
    // only when it is empty).
    const std::vector<std::string> pending = PendingFileRenames();
    SetPendingFileRenames({});
    for (size_t i = 0; i + 1 < pending.size(); i += 2) {
        const std::string source = WithoutNtPrefix(pending[i]);
        const std::string& target = pending[i + 1];
        if (target.empty()) {
            ResolvedPath r = Resolve(source);
            if (r.error == 0 && r.exists && r.isDirectory) {
                files.RemoveDirectoryA(source.c_str());
            } else {
                files.DeleteFileA(source.c_str());
            }
        } else if (target[0] == '!') {
            files.MoveFileExA(source.c_str(), WithoutNtPrefix(target.substr(1)).c_str(),
                              os::kMoveFileReplaceExisting);
        } else {
            files.MoveFileExA(source.c_str(), WithoutNtPrefix(target).c_str(), 0);
        }
    }
}

}  // namespace zor::sim
