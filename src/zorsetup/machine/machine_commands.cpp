// machine new, show, restart and hold: the simulated machine as a user
// looks at it and changes it between the operations.
#include "zorsetup/machine/machine_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "platform/sim/sim_registry_tree.h"
#include "platform/sim/sim_text.h"
#include "platform/text_case.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/machine/key_names.h"
#include "zorsetup/machine/machine_session.h"
#include "zorsetup/progress.h"
#include "zorsetup/service_names.h"

namespace zor::setup {

namespace fs = std::filesystem;

namespace {

// A file time counts units of 100 ns, so dividing by 10000 gives milliseconds. The machine's
// offset is added in the same unit: 60 minutes become 3600000 ms.
std::string TimeText(sim::SimMachine& m, const os::FileTime& utc) {
    const int64_t local =
        static_cast<int64_t>(os::FileTimeValue(utc)) / 10000 + m.utcOffsetMinutes * 60000;
    const os::SystemTime t = sim::SimMachine::CalendarFromMs(local);
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

// Asks for the size of the version block, reads the block and takes the fixed part from it. An
// empty result makes ShowFiles leave the version out of the line.
std::string VersionText(sim::SimBackend& backend, const std::string& path) {
    os::Platform p = backend.platform();
    os::DWORD error = 0;
    const os::DWORD size = p.versions->GetFileVersionInfoSizeA(path.c_str(), &error);
    if (size == 0) {
        return std::string();
    }
    std::vector<os::BYTE> data(size);
    if (p.versions->GetFileVersionInfoA(path.c_str(), size, data.data()) != 0) {
        return std::string();
    }
    os::VsFixedFileInfo info{};
    if (!p.versions->QueryFixedFileInfo(data.data(), &info)) {
        return std::string();
    }
    char text[48];
    // Two 16-bit numbers are packed in each 32-bit half, the higher one first: 0x00050001 prints
    // as 5.1.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", info.dwFileVersionMS >> 16,
                  info.dwFileVersionMS & 0xFFFF, info.dwFileVersionLS >> 16,
                  info.dwFileVersionLS & 0xFFFF);
    return text;
}

// A null result means that the error was already told through Refuse and that *code holds the exit
// code to return. On success *code is left alone, so callers set it beforehand.
std::unique_ptr<MachineSession> OpenOrSay(const Options& o, int* code) {
    std::string error;
    std::unique_ptr<MachineSession> s = MachineSession::Open(o.machine, &error);
    if (!s) {
        *code = Refuse(error);
    }
    return s;
}

void ShowFiles(MachineSession& s, const std::string& top) {
    sim::SimMachine& m = s.machine();
    sim::SimBackend backend(m);
    const sim::ResolvedPath r = m.Resolve(top);
    std::cout << "Files below " << top << ":\n";
    if (r.error != 0 || !r.exists || !r.isDirectory) {
        std::cout << "  (no such folder)\n";
        return;
    }
    std::string base = m.FullPath(top);
    if (base.back() != '\\') {
        base += '\\';
    }
    // The paths are collected first because a directory iterator promises no order. Sorting
    // without regard to letter case keeps the listing stable between runs.
    std::vector<fs::path> entries;
    std::error_code ec;
    // With an error code the walk does not throw: an error ends the loop, and the entries found so
    // far are still listed.
    for (fs::recursive_directory_iterator it(r.host, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return ToLower(a.string()) < ToLower(b.string());
    });
    for (const fs::path& host : entries) {
        // Names change form twice: the host's name becomes the machine's ANSI name, which
        // VersionText needs to find the file, and is turned into UTF-8 again for printing.
        std::string rel = sim::HostNameToAnsi(host.lexically_relative(r.host).string());
        std::replace(rel.begin(), rel.end(), '/', '\\');
        const std::string win = base + rel;
        // A folder is marked by a closing backslash and has no size, time or version on its line.
        if (fs::is_directory(host, ec)) {
            std::cout << "  " << Cp1252ToUtf8(win) << "\\\n";
            continue;
        }
        const os::DWORD attributes = m.ExtraAttributes(host);
        const std::string version = VersionText(backend, win);
        std::cout << "  " << Cp1252ToUtf8(win) << "  " << fs::file_size(host, ec) << " bytes  "
                  << TimeText(m, m.LastWriteTime(host));
        if (!version.empty()) {
            std::cout << "  version " << version;
        }
        if (attributes & os::kFileAttributeReadOnly) {
            std::cout << "  read-only";
        }
        // Tested before IsHeld, so that a file that is both is shown as running and not also as
        // held open.
        if (m.IsImage(host)) {
            std::cout << "  running";
        } else if (m.IsHeld(host)) {
            std::cout << "  held open";
        }
        std::cout << "\n";
    }
}

// Filters the text of the whole registry rather than walking the tree. The key must have its full
// root name, as the export writes it, or no section matches; letter case does not matter.
void ShowRegistry(MachineSession& s, const std::string& key) {
    const std::string text = s.machine().registry().ToRegedit4();
    // As regedit exports it, so that it can be kept as a .reg file.
    std::cout << "Registry below " << key << ":\nREGEDIT4\n\n";
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    const std::string want = ToLower(key);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            const std::string name = ToLower(line.substr(1, line.find(']') - 1));
            // The backslash belongs to the comparison: with SOFTWARE wanted, SOFTWARE\Classes is
            // inside but SOFTWARE2 is not.
            inside = name == want || name.compare(0, want.size() + 1, want + "\\") == 0;
        }
        // The flag holds until the next header, so value lines, their continuation lines and blank
        // lines follow their key.
        if (inside) {
            std::cout << Cp1252ToUtf8(line) << "\n";
        }
    }
}

void ShowServices(MachineSession& s) {
    std::cout << "Services:\n";
    sim::SimServiceDb& db = s.machine().services();
    db.Update();
    const std::vector<const sim::SimService*> services = db.List();
    if (services.empty()) {
        std::cout << "  (none)\n";
    }
    for (const sim::SimService* service : services) {
        std::cout << "  " << service->name << "  "
                  << ServiceStateName(db.Status(*service).dwCurrentState) << ", start "
                  << StartTypeName(service->start);
        if (!service->group.empty()) {
            std::cout << ", group " << service->group;
        }
        // A tag of 0 stands for no tag and is not shown.
        if (service->tag != 0) {
            std::cout << ", tag " << service->tag;
        }
        if (service->markedForDelete) {
            std::cout << ", marked for deletion";
        }
        std::cout << "\n    " << Cp1252ToUtf8(service->imagePath) << "\n";
    }
}

// Reads the restart list as pairs of source and target. An empty target means deletion, and a
// leading exclamation mark means that an existing target is replaced.
void ShowPending(MachineSession& s) {
    sim::SimMachine& m = s.machine();
    std::cout << "Pending restart operations:\n";
    const std::vector<std::string> pending = m.PendingFileRenames();
    bool any = false;
    // Comparing i + 1 with the size keeps an unpaired last string from being read as an operation.
    for (size_t i = 0; i + 1 < pending.size(); i += 2) {
        const std::string& from = pending[i];
        const std::string& to = pending[i + 1];
        any = true;
        if (to.empty()) {
            std::cout << "  delete " << from << "\n";
        } else {
            // The mark is cut from the printed target, so "!C:\a.dll" is shown as a replacement of
            // C:\a.dll.
            std::cout << "  " << (to[0] == '!' ? "replace " : "move ") << from << " -> "
                      << (to[0] == '!' ? to.substr(1) : to) << "\n";
        }
    }
    // Windows 9x keeps its restart operations in this file instead of the registry list. Its
    // presence alone counts as something pending, even when it has no lines.
    if (auto wininit = m.ReadFile(m.windowsDirectory + "\\WININIT.INI")) {
        std::cout << "  WININIT.INI:\n";
        std::istringstream in(*wininit);
        std::string line;
        while (std::getline(in, line)) {
            std::cout << "    " << line << "\n";
        }
        any = true;
    }
    if (!any) {
        std::cout << "  (none)\n";
    }
}

}  // namespace

int MachineNew(const std::string& folder, const std::string& osName) {
    // Looked up before Create, so that an unknown system name is refused before the folder is
    // touched.
    const OsPreset* preset = FindOsPreset(osName);
    if (preset == nullptr) {
        return Refuse("unknown system \"" + osName + "\" for --os");
    }
    std::string error;
    std::unique_ptr<MachineSession> s = MachineSession::Create(folder, *preset, &error);
    if (!s) {
        return Refuse(error);
    }
    std::cout << "New machine " << folder << ": " << preset->description << " (" << preset->name
              << ")\n";
    return kExitSuccess;
}

int MachineShow(const Options& o, const ShowOptions& show) {
    int code = kExitSuccess;
    std::unique_ptr<MachineSession> s = OpenOrSay(o, &code);
    if (!s) {
        return code;
    }
    // Without a selecting flag the four sections are shown; several flags together show several
    // sections.
    const bool all =
        !show.onlyFiles && !show.onlyRegistry && !show.onlyServices && !show.onlyPending;
    {
        sim::SimMachine& m = s->machine();
        const OsPreset* p = PresetOf(*s);
        const os::SystemTime t = m.LocalTime();
        std::printf(
            "Machine %s: %s, tells programs %u.%u build %u; clock %04u-%02u-%02u "
            "%02u:%02u:%02u\n",
            o.machine.c_str(), p ? p->description : "an unnamed system", m.os.major, m.os.minor,
            m.os.build, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
        // A major number of 0 means that no separate true version is recorded.
        if (m.os.trueMajor != 0) {
            std::printf("  its true version: %u.%u build %u\n", m.os.trueMajor, m.os.trueMinor,
                        m.os.trueBuild);
        }
        std::printf("  ANSI code page %u (Windows-1252): its names are UTF-8 in the host folder\n",
                    m.os.ansiCodePage);
        // The header goes through printf and the sections through std::cout. Flushing here keeps
        // the header first even if the two do not share a buffer.
        std::fflush(stdout);
    }
    if (all || show.onlyFiles) {
        ShowFiles(*s, show.files);
    }
    if (all || show.onlyRegistry) {
        // The root is expanded here because ShowRegistry compares with full names: "hklm\Software"
        // would match nothing.
        ShowRegistry(*s, WithFullRootName(show.registry));
    }
    if (all || show.onlyServices) {
        ShowServices(*s);
    }
    if (all || show.onlyPending) {
        ShowPending(*s);
    }
    return kExitSuccess;
}

int MachineRestart(const Options& o) {
    int code = kExitSuccess;
    std::unique_ptr<MachineSession> s = OpenOrSay(o, &code);
    if (!s) {
        return code;
    }
    sim::SimMachine& m = s->machine();
    // Counted before the restart works on the list. An operation takes two strings, so six strings
    // are three operations.
    const size_t pending = m.PendingFileRenames().size() / 2;
    m.Restart();
    std::string error;
    // The result is reported after the save, so a machine that could not be written ends with
    // kExitFailed and no success message.
    if (!s->Save(&error)) {
        std::cerr << "zorsetup: " << error << "\n";
        return kExitFailed;
    }
    std::cout << "Machine " << o.machine << " restarted: " << pending
              << " pending operation(s) carried out, every file closed\n";
    return kExitSuccess;
}

int MachineHold(const Options& o, const std::string& path) {
    int code = kExitSuccess;
    std::unique_ptr<MachineSession> s = OpenOrSay(o, &code);
    if (!s) {
        return code;
    }
    // Sharing for reading lets others read the file but not write or delete it. The handle is not
    // closed here, since the hold is to outlast this command and be saved with the machine.
    const int handle = s->machine().HoldOpen(path, os::kFileShareRead);
    // Returning at 0 comes before Save, so a refused hold writes nothing.
    if (handle == 0) {
        return Refuse("cannot hold " + path + ": no such file on the machine, or held already");
    }
    std::string error;
    if (!s->Save(&error)) {
        std::cerr << "zorsetup: " << error << "\n";
        return kExitFailed;
    }
    std::cout << path << " is held open, as a running program holds it, until the machine "
              << "restarts\n";
    return kExitSuccess;
}

}  // namespace zor::setup
