/*
 * Flattens a simulated machine into one map, in which two states of it can be compared entry by
 * entry. Files, Registry and Services read their parts from the session, and ViewMachine joins
 * them with the directories and the restart list. Map keys are in lower case because Windows names
 * ignore it, while the spelling to show is kept beside them. ScratchFolder stands apart and owns a
 * temporary folder for its own lifetime.
 */
#include "zorsetup/machine/machine_diff.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sim/sim_registry_tree.h"
#include "platform/sim/sim_service_db.h"
#include "platform/sim/sim_text.h"
#include "platform/text_case.h"

namespace zor::setup {

namespace fs = std::filesystem;

namespace {

// Calls visit(Windows path, host entry) for every file and directory of the
// machine's drives.
template <typename Visit>
void WalkDrives(MachineSession& s, Visit visit) {
    std::error_code ec;
    for (fs::directory_iterator drive(s.folder(), ec), end; !ec && drive != end;
         drive.increment(ec)) {
        const std::string letter = drive->path().filename().string();
        // A drive is a directory with a one-letter name; other entries of the machine's folder are
        // not part of its drives.
        if (!drive->is_directory() || letter.size() != 1) {
            continue;
        }
        for (fs::recursive_directory_iterator it(drive->path(), ec), stop; !ec && it != stop;
             it.increment(ec)) {
            // The machine's names are Windows-1252; the host folder's UTF-8.
            std::string rel =
                sim::HostNameToAnsi(it->path().lexically_relative(drive->path()).string());
            std::replace(rel.begin(), rel.end(), '/', '\\');
            // The file windows/system.ini in the host folder c is visited as
            // C:\windows\system.ini.
            visit(std::string(1, static_cast<char>(std::toupper(letter[0]))) + ":\\" + rel, *it);
        }
    }
}

}  // namespace

ScratchFolder::ScratchFolder(const char* prefix) {
    std::string folder = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X characters in the string's own buffer. If it fails,
    // path_ stays empty and the destructor removes nothing.
    if (mkdtemp(folder.data()) != nullptr) {
        path_ = folder;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) {
        // The error code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
}

FileView Files(MachineSession& s) {
    FileView files;
    sim::SimMachine& m = s.machine();
    WalkDrives(s, [&](const std::string& win, const fs::directory_entry& entry) {
        if (entry.is_directory()) {
            return;
        }
        FileState state;
        // Binary mode keeps the bytes exact, since they become part of the state that is compared.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        state.bytes = data.str();
        state.time = os::FileTimeValue(m.LastWriteTime(entry.path()));
        files[ToLower(win)] = {win, state};
    });
    return files;
}

// Parses the REGEDIT4 export line by line. key holds the section being read, and pending gathers a
// value that runs over several lines until its last line arrives.
RegistryView Registry(MachineSession& s) {
    RegistryView view;
    std::istringstream in(s.machine().registry().ToRegedit4());
    std::string line, key, pending;
    auto add = [&](const std::string& valueLine) {
        // A quoted name may itself hold an equals sign, so the split is sought after the closing
        // quote: "a=b"="c" gives the name "a=b" with its quotes. The default value, written @=,
        // has no quoted name and takes the first equals sign.
        const size_t eq = valueLine.find("\"=") != std::string::npos ? valueLine.find("\"=") + 1
                                                                     : valueLine.find('=');
        view[ToLower(key)].second[valueLine.substr(0, eq)] = valueLine.substr(eq + 1);
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!pending.empty()) {
            pending += line.substr(std::min(line.find_first_not_of(' '), line.size()));
            if (line.empty() || line.back() != '\\') {
                add(pending);
                pending.clear();
            } else {
                // Another line follows, so the continuation mark just appended is taken off again.
                pending.pop_back();
            }
            continue;
        }
        if (line.empty() || line == "REGEDIT4") {
            continue;
        }
        if (line[0] == '[') {
            key = line.substr(1, line.size() - 2);
            // Entered at the header, so that a key without values is in the view too.
            view[ToLower(key)].first = key;
            continue;
        }
        if (line.back() == '\\') {
            pending = line.substr(0, line.size() - 1);
            continue;
        }
        add(line);
    }
    return view;
}

// Gives the first name after the services prefix, so that a service's subkeys count as its own: a
// rest of "foo\parameters" gives "foo". The key must be in lower case, as the prefix is compared
// byte for byte. Empty means that the key belongs to no service.
std::string ServiceOf(const std::string& lowerKey) {
    if (lowerKey.compare(0, sizeof kServicesKey - 1, kServicesKey) != 0) {
        return std::string();
    }
    const std::string rest = lowerKey.substr(sizeof kServicesKey - 1);
    return rest.substr(0, rest.find('\\'));
}

std::map<std::string, ServiceView> Services(MachineSession& s) {
    static const char* kStart[] = {"boot", "system", "automatic", "on demand", "disabled"};
    std::map<std::string, ServiceView> out;
    sim::SimServiceDb& db = s.machine().services();
    db.Update();
    for (const sim::SimService* service : db.List()) {
        ServiceView v;
        v.name = service->name;
        // The bound keeps an unexpected start number from reading past the five names.
        v.start = service->start < 5 ? kStart[service->start] : "unknown start";
        const os::DWORD state = db.Status(*service).dwCurrentState;
        // States other than running and stopped, a paused one included, are shown as pending.
        v.state = state == os::kServiceRunning   ? "running"
                  : state == os::kServiceStopped ? "stopped"
                                                 : "pending";
        v.marked = service->markedForDelete;
        out[ToLower(service->name)] = v;
    }
    return out;
}

const char* KindName(MachineItem::Kind kind) {
    switch (kind) {
        case MachineItem::Kind::kFile:
            return "file";
        case MachineItem::Kind::kDirectory:
            return "directory";
        case MachineItem::Kind::kKey:
            return "key";
        case MachineItem::Kind::kValue:
            return "value";
        case MachineItem::Kind::kService:
            return "service";
        case MachineItem::Kind::kPending:
            return "restart operation";
    }
    return "item";
}

MachineView ViewMachine(MachineSession& s) {
    using Kind = MachineItem::Kind;
    MachineView view;
    for (auto& [key, entry] : Files(s)) {
        // Time and content form one state, so a changed time counts as a difference even when the
        // bytes are equal.
        view["f:" + key] = {Kind::kFile, entry.first,
                            std::to_string(entry.second.time) + ":" + entry.second.bytes};
    }
    // Directories, empty ones too: the drives' folders of the machine.
    WalkDrives(s, [&](const std::string& win, const fs::directory_entry& entry) {
        if (entry.is_directory()) {
            view["d:" + ToLower(win)] = {Kind::kDirectory, win, std::string()};
        }
    });
    // Registry keys and values; a service's key is the service's.
    const RegistryView registry = Registry(s);
    // Filled in the registry pass and used in the services pass below, which must therefore come
    // later. Both use the service's name in lower case.
    std::map<std::string, std::string> serviceConfig;
    for (const auto& [key, entry] : registry) {
        const std::string service = ServiceOf(key);
        if (!service.empty()) {
            std::string& config = serviceConfig[service];
            config += "[" + key + "]";
            for (const auto& [name, value] : entry.second) {
                config += name + "=" + value + ";";
            }
            continue;
        }
        view["k:" + key] = {Kind::kKey, entry.first, std::string()};
        for (const auto& [name, value] : entry.second) {
            // Names from Registry still carry their quotes, hence the quotes in this comparison.
            if (key == kSessionManagerKey && name == "\"PendingFileRenameOperations\"") {
                continue;  // the restart list, below
            }
            // A value's name is shown without its quotes; "@" is the default value.
            const std::string bare =
                name.size() >= 2 && name.front() == '"' ? name.substr(1, name.size() - 2) : name;
            view["v:" + key + "\\" + ToLower(bare)] = {Kind::kValue, entry.first + "\\" + bare,
                                                       value};
        }
    }
    for (const auto& [key, service] : Services(s)) {
        std::string state = service.start + "," + service.state;
        state += service.marked ? ",marked for deletion" : "";
        // The state joins start type, run state and registry configuration, so a change to a
        // service's parameters shows up as a change of the service.
        view["s:" + key] = {Kind::kService, service.name, state + "|" + serviceConfig[key]};
    }
    const std::vector<std::string> pending = s.machine().PendingFileRenames();
    for (size_t i = 0; i + 1 < pending.size(); i += 2) {
        const std::string from =
            pending[i].compare(0, 4, "\\??\\") == 0 ? pending[i].substr(4) : pending[i];
        std::string to = pending[i + 1];
        const bool replace = !to.empty() && to[0] == '!';
        to = replace ? to.substr(1) : to;
        to = to.compare(0, 4, "\\??\\") == 0 ? to.substr(4) : to;
        const std::string shown = to.empty() ? "delete " + from
                                  : replace  ? "replace " + to + " with " + from
                                             : "move " + from + " to " + to;
        // Source and target are both in the map key, so operations on one source with different
        // targets stay apart.
        view["p:" + ToLower(from) + ">" + ToLower(to)] = {Kind::kPending, shown, std::string()};
    }
    return view;
}

}  // namespace zor::setup
