/*
 * Decides whether the product of a script is on the machine and prints what it found as text or
 * JSON. RunStatus checks its arguments, enters the target, picks the folder, and sets the run
 * state and variables before it walks the script, because the reader expands paths from them.
 * InstalledRecords gathers the records of that walk, and each one looked up becomes an entry of
 * one Status, which PrintText or PrintJson renders. The verdict rests on presence alone: versions,
 * service states and missing registry values are shown but do not change the exit code.
 */
#include "zorsetup/status.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <variant>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/copy_policy.h"
#include "platform/pending_renames.h"
#include "platform/platform.h"
#include "registry/registry_keys.h"
#include "zorsetup/dest_path.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/installation.h"
#include "zorsetup/json_text.h"
#include "zorsetup/progress.h"
#include "zorsetup/run_log.h"
#include "zorsetup/script_reader.h"
#include "zorsetup/service_names.h"
#include "zorsetup/target.h"

namespace zor::setup {

namespace {

// Connecting and querying status are the only rights asked for, so the lookups do not need the
// wider access that changing a service takes.
constexpr os::DWORD kScManagerConnect = 0x0001;    // SC_MANAGER_CONNECT
constexpr os::DWORD kServiceQueryStatus = 0x0004;  // SERVICE_QUERY_STATUS

// version is read only for a present file and sourceVersion only when a source folder is given;
// compared needs both.
struct FileState {
    std::string path;
    bool present = false;
    std::string version, sourceVersion;  // empty: none
    std::string compared;                // "same", "older", "newer" or empty
};

// state and start stay empty for a missing service, which JSON shows as null.
struct ServiceState {
    std::string name;
    bool present = false;
    std::string state, start;
};

// Both counts are taken only after the key opens, so a missing key has 0 of 0 values.
struct KeyState {
    std::string key;
    bool present = false;
    int values = 0, valuesPresent = 0;
};

// File paths and key paths are held as the records give them and converted to UTF-8 when printed.
// The pending texts are converted when collected and must not be converted again.
struct Status {
    std::string dest, destFrom, mainPath, version, state;
    std::vector<FileState> files;
    std::vector<ServiceState> services;
    std::vector<KeyState> keys;
    std::vector<std::string> pending;
};

// The version of a file as "a.b.c.d", empty when it has none.
std::string VersionOf(const std::string& path, uint64_t* value) {
    uint32_t ms = 0, ls = 0;
    // On failure *value is left untouched, so callers must set it to zero first.
    if (MyGetFileVersion(path.c_str(), &ms, &ls) != 0) {
        return std::string();
    }
    *value = uint64_t{ms} << 32 | ls;
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    return text;
}

// A folder of that name does not count as the file, and a failed attribute query counts as absent.
bool Exists(const std::string& path) {
    os::DWORD attributes = 0;
    return os::Files().GetFileAttributesA(path.c_str(), &attributes) == 0 &&
           !(attributes & os::kFileAttributeDirectory);
}

// Reads the start type from the registry, so the service handle needs no right to query its
// configuration. 0xFFFFFFFF stands for a value that could not be read.
os::DWORD StartType(const std::string& service) {
    os::HKEY key = nullptr;
    const std::string subkey = "SYSTEM\\CurrentControlSet\\Services\\" + service;
    if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, subkey.c_str(), os::kKeyRead, &key) !=
        0) {
        return 0xFFFFFFFFu;
    }
    // size goes in as the capacity of start, four bytes, so a longer value makes the query fail
    // instead of overrunning it.
    os::DWORD start = 0xFFFFFFFFu, type = 0, size = sizeof start;
    // The type is checked too, since a short value of another type could fill start with bytes
    // that are no number; start is then reset.
    if (os::Registry().RegQueryValueExA(key, "Start", &type, reinterpret_cast<os::BYTE*>(&start),
                                        &size) != 0 ||
        type != os::kRegDword) {
        start = 0xFFFFFFFFu;
    }
    os::Registry().RegCloseKey(key);
    return start;
}

// Reads the renames and deletions Windows keeps for the next restart, stored as pairs of source
// and destination. A missing key or value gives an empty list.
std::vector<std::string> PendingOperations() {
    std::vector<std::string> out;
    os::HKEY key = nullptr;
    if (os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine,
                                     "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                     os::kKeyRead, &key) != 0) {
        return out;
    }
    os::DWORD type = 0, size = 0;
    std::vector<os::BYTE> data;
    // The first query passes no buffer and only learns the size; the second fills a buffer of that
    // size.
    if (os::Registry().RegQueryValueExA(key, "PendingFileRenameOperations", &type, nullptr,
                                        &size) == 0 &&
        size > 0) {
        data.resize(size);
        if (os::Registry().RegQueryValueExA(key, "PendingFileRenameOperations", &type, data.data(),
                                            &size) != 0) {
            // Dropping the buffer keeps its zero bytes from being split as if they were data.
            data.clear();
        }
    }
    os::Registry().RegCloseKey(key);
    const std::vector<std::string> items = os::SplitPendingRenames(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // Testing i + 1 leaves out a last item without a partner: five items give two pairs.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        const std::string& to = items[i + 1];
        // An empty destination means deletion, and a leading "!" means an existing file may be
        // replaced; the mark is cut off. The pair "b", "!c" becomes "replace b -> c".
        out.push_back(Cp1252ToUtf8(to.empty()     ? "delete " + items[i]
                                   : to[0] == '!' ? "replace " + items[i] + " -> " + to.substr(1)
                                                  : "move " + items[i] + " -> " + to));
    }
    return out;
}

// The records of the sections an install writes, and the first section
// the engine's parser refuses.
class InstalledRecords : public ScriptVisitor {
  public:
    explicit InstalledRecords(const ScriptReader& reader) : reader_(reader) {}
    // Called by ScriptReader::Walk for each record section with lines. It parses the section again
    // for its records and sorts them into the public lists.
    void RecordSection(const ScriptSection& s, int32_t kind, bool installs,
                       const ScriptComponent*) override {
        std::vector<ScriptRecord> records;
        // Sections that name things to delete say nothing about what should be present, so they
        // are passed over.
        if (!installs) {
            return;
        }
        if (reader_.Parse(s, kind, &records) < 0) {
            // Only the first refused section is kept, spelled as in the file. The walk still goes
            // on, since the visitor has no way to stop it.
            if (refused.empty()) {
                refused = reader_.index().Written(s.name);
            }
            return;
        }
        // Records are sorted by the type they hold and not by kind, because on the 9x family a
        // service section is parsed as a registry section and yields KeyData.
        for (ScriptRecord& r : records) {
            if (auto* f = std::get_if<FileData>(&r.data)) {
                files.push_back(*f);
            } else if (auto* k = std::get_if<KeyData>(&r.data)) {
                keys.push_back(*k);
            } else if (auto* v = std::get_if<ServiceData>(&r.data)) {
                services.push_back(*v);
            }
        }
    }
    std::vector<FileData> files;
    std::vector<KeyData> keys;
    std::vector<ServiceData> services;
    // Empty when every section parsed. It must be tested before the lists are used, as a refused
    // section adds nothing to them.
    std::string refused;

  private:
    // Held by reference, so the reader must outlive this object.
    const ScriptReader& reader_;
};

void PrintText(const Status& s, const std::string& script) {
    std::ostringstream o;
    o << "Product of " << script << ": " << s.state;
    if (!s.dest.empty()) {
        o << ", in " << s.dest << " (" << s.destFrom << ")";
    }
    if (!s.version.empty()) {
        o << ", version " << s.version;
    }
    o << "\n";
    // Can appear only with --dest, since otherwise dest is MainPath itself.
    if (!s.mainPath.empty() && !SameFolder(s.mainPath, s.dest)) {
        o << "  MainPath names another folder: " << s.mainPath << "\n";
    }
    size_t present = 0;
    for (const FileState& f : s.files) {
        // A bool adds 0 or 1, so the sum is the number of present files.
        present += f.present;
    }
    o << "Files (" << present << " of " << s.files.size() << " present):\n";
    for (const FileState& f : s.files) {
        o << "  " << (f.present ? "present  " : "missing  ") << Cp1252ToUtf8(f.path);
        if (!f.version.empty()) {
            o << "  version " << f.version;
        }
        if (!f.sourceVersion.empty()) {
            o << "  (source " << f.sourceVersion << (f.compared.empty() ? "" : ": " + f.compared)
              << ")";
        }
        o << "\n";
    }
    present = 0;
    for (const ServiceState& v : s.services) {
        present += v.present;
    }
    o << "Services (" << present << " of " << s.services.size() << " present):\n";
    for (const ServiceState& v : s.services) {
        o << "  " << (v.present ? "present  " : "missing  ") << v.name;
        if (v.present) {
            o << "  " << v.state << ", start " << v.start;
        }
        o << "\n";
    }
    present = 0;
    for (const KeyState& k : s.keys) {
        present += k.present;
    }
    o << "Registry keys (" << present << " of " << s.keys.size() << " present):\n";
    for (const KeyState& k : s.keys) {
        o << "  " << (k.present ? "present  " : "missing  ") << Cp1252ToUtf8(k.key);
        // A key that names no values is shown without a count, as "0 of 0" would tell nothing.
        if (k.present && k.values > 0) {
            o << "  " << k.valuesPresent << " of " << k.values << " values";
        }
        o << "\n";
    }
    o << "Pending restart operations:" << (s.pending.empty() ? " none\n" : "\n");
    for (const std::string& p : s.pending) {
        o << "  " << p << "\n";
    }
    std::cout << o.str();
}

void PrintJson(const Status& s, const std::string& script, int code) {
    // Empty optional texts become null, so a consumer can tell "none" from a text without parsing
    // words.
    auto text = [](const std::string& t) { return t.empty() ? std::string("null") : JsonText(t); };
    std::ostringstream j;
    // "installed" follows from the exit code, so the two cannot disagree in one document.
    j << "{\n  \"script\": " << JsonText(script)
      << ",\n  \"installed\": " << (code == kExitSuccess ? "true" : "false")
      << ",\n  \"state\": " << JsonText(s.state) << ",\n  \"dest\": " << text(s.dest)
      << ",\n  \"dest_from\": " << text(s.destFrom) << ",\n  \"main_path\": " << text(s.mainPath)
      << ",\n  \"version\": " << text(s.version) << ",\n  \"files\": [";
    for (size_t i = 0; i < s.files.size(); ++i) {
        const FileState& f = s.files[i];
        // The separator goes before each entry but the first, so no comma trails the last one and
        // an empty list still closes properly.
        j << (i ? ",\n" : "\n") << "    {\"path\": " << JsonText(Cp1252ToUtf8(f.path))
          << ", \"present\": " << (f.present ? "true" : "false")
          << ", \"version\": " << text(f.version)
          << ", \"source_version\": " << text(f.sourceVersion)
          << ", \"compared\": " << text(f.compared) << "}";
    }
    j << "\n  ],\n  \"services\": [";
    for (size_t i = 0; i < s.services.size(); ++i) {
        const ServiceState& v = s.services[i];
        j << (i ? ",\n" : "\n") << "    {\"name\": " << JsonText(v.name)
          << ", \"present\": " << (v.present ? "true" : "false") << ", \"state\": " << text(v.state)
          << ", \"start\": " << text(v.start) << "}";
    }
    j << "\n  ],\n  \"keys\": [";
    for (size_t i = 0; i < s.keys.size(); ++i) {
        const KeyState& k = s.keys[i];
        j << (i ? ",\n" : "\n") << "    {\"key\": " << JsonText(Cp1252ToUtf8(k.key))
          << ", \"present\": " << (k.present ? "true" : "false") << ", \"values\": " << k.values
          << ", \"values_present\": " << k.valuesPresent << "}";
    }
    j << "\n  ],\n  \"pending\": [";
    for (size_t i = 0; i < s.pending.size(); ++i) {
        j << (i ? ", " : "") << JsonText(s.pending[i]);
    }
    j << "],\n  \"exit\": " << code << "\n}\n";
    std::cout << j.str();
}

}  // namespace

// Runs in a fixed order: bad input is refused before the machine is looked at, and the product's
// parts are looked up only once every script record has been accepted.
int RunStatus(const Options& o, const StatusOptions& t) {
    std::string error, why;
    std::vector<std::pair<std::string, std::string>> defines;
    if (!ParseDefines(o.defines, &defines, &error)) {
        return Refuse(error);
    }
    if (!t.dest.empty() && !IsUsableDest(t.dest, &why)) {
        return Refuse(DestRefusal("--dest", t.dest, why));
    }
    // The false keeps a query from creating a machine that does not exist yet.
    std::unique_ptr<Target> target = OpenTarget(o.machine, false, &error);
    if (!target) {
        return Refuse(error);
    }
    // Must come before the script and source paths are resolved, since that is when folders are
    // lent and would be announced in the output.
    target->Quiet();
    const std::string script = target->ScriptPath(t.script, &error);
    if (script.empty()) {
        return Refuse(error);
    }
    std::string source;
    if (!t.source.empty()) {
        source = target->SourcePath(t.source, &error);
        if (source.empty()) {
            return Refuse(error);
        }
    }
    // The registry and file lookups below go through the target's platform, so they must follow
    // this call.
    target->Enter();

    Status s;
    s.mainPath = InstalledMainPath();
    // --dest wins, but MainPath is kept beside it so that the output can show where the two
    // differ.
    s.dest = t.dest.empty() ? s.mainPath : t.dest;
    s.destFrom = t.dest.empty() ? "MainPath" : "--dest";
    // Without a folder the destinations cannot be expanded, so this returns before the script's
    // records are read. JSON then has empty lists and a null dest_from.
    if (s.dest.empty()) {
        s.state = "not installed";
        s.destFrom.clear();
        if (t.json) {
            PrintJson(s, t.script, kExitNotInstalled);
        } else {
            std::cout << "Product of " << t.script << ": not installed (no MainPath in "
                      << kProductKey << "; give --dest to look in a folder)\n";
        }
        RunLog::Note("status: not installed");
        return kExitNotInstalled;
    }

    // The records an install writes, as the engine reads them for this
    // system and folder.
    std::string text;
    // The bytes serve the line index and the written section names; the engine reads the records
    // through the script path.
    target->ReadFile(script, &text);
    uint32_t major = 0, minor = 0;
    uint8_t is64 = 0;
    const int32_t osKind = DetectOsKind(&major, &minor, &is64);
    if (osKind < 2 || osKind > 12) {
        return Refuse("the engine refuses this system (not one it knows)");
    }
    // Without --source, "A:" only fills the source directory; no source version is read in that
    // case, so the paths made from it are not looked up here.
    SetReadingRun(osKind, is64 != 0, WithBackslash(source.empty() ? "A:" : source),
                  WithBackslash(s.dest));
    Run().LogFile.reset();  // the reading writes no log
    // Defined before the walk, which expands them, and deleted again by the destructor on every
    // return below.
    const ReadingVariables variables(defines);
    const ScriptReader reader(script, text);
    InstalledRecords set(reader);
    reader.Walk(set);
    // A refused section leaves the lists incomplete, and judging by them could report an
    // installation whose missing parts were never looked for.
    if (!set.refused.empty()) {
        return Refuse("the script " + t.script + " has records the engine refuses in [" +
                      set.refused + "] (run zorsetup check " + t.script + ")");
    }

    uint64_t highest = 0;
    for (const FileData& f : set.files) {
        if (f.EntryKind != FileEntry) {
            continue;  // a driver pair: its INF files are the system's
        }
        FileState state;
        state.path = std::string(f.DestDir) + f.DestName;
        state.present = Exists(state.path);
        // Both start at zero because VersionOf does not write them when a file has no version.
        uint64_t installed = 0, offered = 0;
        if (state.present) {
            state.version = VersionOf(state.path, &installed);
            highest = std::max(highest, installed);
        }
        if (!source.empty()) {
            state.sourceVersion = VersionOf(std::string(f.SourceDir) + f.SourceName, &offered);
            if (!state.version.empty() && !state.sourceVersion.empty()) {
                state.compared = installed == offered  ? "same"
                                 : installed < offered ? "older than the source"
                                                       : "newer than the source";
            }
        }
        s.files.push_back(state);
    }
    if (highest != 0) {
        char text[48];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(highest >> 48),
                      unsigned(highest >> 32 & 0xFFFF), unsigned(highest >> 16 & 0xFFFF),
                      unsigned(highest & 0xFFFF));
        s.version = text;
    }

    os::DWORD scError = 0;
    // The service manager is contacted only when the script names services. If it cannot be
    // opened, manager is null and every service is listed as not present.
    os::SC_HANDLE manager =
        set.services.empty()
            ? nullptr
            : os::Services().OpenSCManagerA(nullptr, nullptr, kScManagerConnect, &scError);
    for (const ServiceData& d : set.services) {
        ServiceState v;
        v.name = d.SrvName;
        os::SC_HANDLE service =
            manager ? os::Services().OpenServiceA(manager, d.SrvName, kServiceQueryStatus, &scError)
                    : nullptr;
        // Opening the service is what proves it present; a failed status query afterwards only
        // makes its state "unknown".
        if (service != nullptr) {
            v.present = true;
            os::ServiceStatus status{};
            v.state = os::Services().QueryServiceStatus(service, &status) == 0
                          ? ServiceStateName(status.dwCurrentState)
                          : "unknown";
            v.start = StartTypeName(StartType(d.SrvName));
            os::Services().CloseServiceHandle(service);
        }
        s.services.push_back(v);
    }
    if (manager != nullptr) {
        os::Services().CloseServiceHandle(manager);
    }

    for (const KeyData& d : set.keys) {
        KeyState k;
        k.key = d.keyPath;
        os::HKEY root = nullptr, key = nullptr;
        char subkey[kSubkeyBufferSize] = {};
        // The split must succeed first, as it supplies the root and subkey that the open uses.
        if (GetRootAndSubkeyFromKeyPath(d.keyPath, &root, subkey) &&
            os::Registry().RegOpenKeyExA(root, subkey, os::kKeyRead, &key) == 0) {
            k.present = true;
            // Bounded by the array's capacity as well as by the record's own count.
            for (int i = 0; i < d.fieldCount && i < kMaxKeyFields; ++i) {
                os::DWORD type = 0, size = 0;
                ++k.values;
                // With no data buffer the query tests only that the value exists, so a value with
                // changed content still counts as present.
                k.valuesPresent += os::Registry().RegQueryValueExA(key, d.fields[i].name, &type,
                                                                   nullptr, &size) == 0;
            }
            os::Registry().RegCloseKey(key);
        }
        s.keys.push_back(k);
    }
    s.pending = PendingOperations();

    // Installed: every file, service and key of the script is there. Not
    // installed: none of its files and services (an uninstall may leave a
    // key that still had a subkey when its turn came).
    size_t wanted = 0, there = 0, things = 0;
    // wanted and there cover all three lists, things only files and services. With 3 files, 1
    // service and 2 keys, wanted is 6: all found is installed, one key alone is not installed, and
    // one file with a key is incomplete.
    for (const FileState& f : s.files) {
        ++wanted;
        there += f.present;
        things += f.present;
    }
    for (const ServiceState& v : s.services) {
        ++wanted;
        there += v.present;
        things += v.present;
    }
    for (const KeyState& k : s.keys) {
        ++wanted;
        there += k.present;
    }
    // wanted > 0 keeps a script without records from passing as installed through 0 == 0.
    const bool installed = wanted > 0 && there == wanted;
    s.state = installed ? "installed" : things == 0 ? "not installed" : "incomplete (run repair)";
    // An incomplete product shares the exit code of an absent one; only the state text tells them
    // apart.
    const int code = installed ? kExitSuccess : kExitNotInstalled;
    if (t.json) {
        PrintJson(s, t.script, code);
    } else {
        PrintText(s, t.script);
        std::cout << "Status: " << s.state << "\n";
    }
    RunLog::Note("status: " + s.state);
    return code;
}

}  // namespace zor::setup
