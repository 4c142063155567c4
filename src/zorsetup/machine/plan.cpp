// plan: what an install or upgrade would do, found by running it on a
// throw-away copy of the machine and comparing the copy before and after,
// so that the plan cannot disagree with the run. The machine's folder is
// not touched.
#include "zorsetup/machine/machine_commands.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/sim/sim_registry_tree.h"
#include "platform/sim/sim_service_db.h"
#include "platform/text_case.h"
#include "zorsetup/dest_path.h"
#include "zorsetup/engine.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/machine/machine_diff.h"
#include "zorsetup/machine/machine_session.h"
#include "zorsetup/progress.h"
#include "zorsetup/report.h"
#include "zorsetup/target.h"

namespace zor::setup {

namespace fs = std::filesystem;

namespace {

// The copy rule's reasons for each destination, from the log's checks.
std::map<std::string, std::pair<bool, std::string>> Decisions(const std::string& log) {
    // Works as a small state machine over the log: a "Checking" line opens a destination, the
    // lines after it add reasons, and the "finished" line stores the verdict. A destination
    // without a "finished" line gets no entry, and one checked twice keeps its last verdict.
    std::map<std::string, std::pair<bool, std::string>> out;
    std::istringstream in(log);
    std::string line, dest, reasons;
    // \xB4 is the accent the log uses as an apostrophe, as a Windows-1252 byte. A hex escape runs
    // on through following hex digits, so a new text with a digit or a letter from a to f right
    // after it needs the literal split there.
    static const std::pair<const char*, const char*> kReasons[] = {
        {"Src file\xB4s version is newer", "newer version"},
        {"version is equal", "same version"},
        {"Dest file\xB4s version is newer", "installed version newer"},
        {"doesn\xB4t have version information", "no version to compare"},
        {"Src file\xB4s time is newer", "written later"},
        {"time is equal", "same time"},
        {"Dest file\xB4s time is newer", "installed file written later"},
        {"Couldn\xB4t get time", "no time to compare"},
    };
    while (std::getline(in, line)) {
        const size_t at = line.find("Dest=\"");
        if (line.find("Checking for install file: Source=") != std::string::npos &&
            at != std::string::npos) {
            // Dest=" is 6 characters long. With it at 40, C:\b.exe starts at 46 and the line's
            // last quote is at 54, so the length is 54 - 40 - 6 = 8.
            dest = line.substr(at + 6, line.rfind('"') - at - 6);
            reasons.clear();
            continue;
        }
        // Reasons add up in log order, each once: an equal version followed by a newer source time
        // gives "same version, written later". Lines outside an open check are ignored because
        // dest is empty then.
        for (const auto& [text, reason] : kReasons) {
            if (!dest.empty() && line.find(text) != std::string::npos &&
                reasons.find(reason) == std::string::npos) {
                reasons += reasons.empty() ? "" : ", ";
                reasons += reason;
            }
        }
        if (line.find("Checking for install file finished: InstallFile=") != std::string::npos &&
            !dest.empty()) {
            // The key is folded to lower case to match the keys of FileView; PrintFiles looks it
            // up there.
            out[ToLower(dest)] = {line.find("TRUE") != std::string::npos, reasons};
            dest.clear();
        }
    }
    return out;
}

// The machine at one moment, as the plan compares it.
struct Moment {
    FileView files;
    RegistryView registry;
    std::map<std::string, ServiceView> services;
    std::vector<std::string> pending;  // the restart list, two entries per operation
};

// Reads the copy from disk through a session of its own, closed on return and never saved, so
// looking leaves no trace in what is compared. The moment holds its own data and outlives the
// session.
bool TakeMoment(const fs::path& copy, Moment* m, std::string* error) {
    std::unique_ptr<MachineSession> s = MachineSession::Open(copy, error);
    if (!s) {
        return false;
    }
    m->files = Files(*s);
    m->registry = Registry(*s);
    m->services = Services(*s);
    m->pending = s->machine().PendingFileRenames();
    return true;
}

// The copy: of the user's machine, or a new one when there is none yet.
bool MakeCopy(const std::string& machine, const fs::path& copy, std::string* error) {
    std::error_code ec;
    if (MachineSession::Exists(machine)) {
        fs::copy(machine, copy, fs::copy_options::recursive, ec);
        if (ec) {
            *error = "cannot copy the machine " + machine + ": " + ec.message();
            return false;
        }
        return true;
    }
    // The session is dropped at once; Create has saved the new machine by then, and TakeMoment
    // opens it again from the folder. kDefaultOs must name a known preset, as the result is
    // dereferenced directly.
    return MachineSession::Create(copy, *FindOsPreset(kDefaultOs), error) != nullptr;
}

// The targets of the restart operations the run added.
std::set<std::string> DeferredTargets(const Moment& before, const Moment& after) {
    std::set<std::string> deferred;
    // The run is taken to append to the list, so the operations from before the plan are skipped
    // by their count. With 2 entries before and 4 after, only the pair at 2 and 3 is read.
    for (size_t i = before.pending.size(); i + 1 < after.pending.size(); i += 2) {
        std::string to = after.pending[i + 1];
        if (!to.empty() && to[0] == '!') {
            to = to.substr(1);
        }
        if (to.compare(0, 4, "\\??\\") == 0) {
            to = to.substr(4);
        }
        // An empty target means a deletion at restart, so the file meant is the source, whose 4
        // prefix characters are cut off.
        deferred.insert(ToLower(to.empty() ? after.pending[i].substr(4) : to));
    }
    return deferred;
}

// Prints in three passes: the files the log decided on, then those that vanished, then restart
// targets the log did not mention. The set told keeps a file from being listed by more than one
// pass.
void PrintFiles(const std::string& logPart, const std::string& logKey, const Moment& before,
                const Moment& after) {
    const std::set<std::string> deferred = DeferredTargets(before, after);
    std::set<std::string> told;
    for (const auto& [key, decision] : Decisions(logPart)) {
        told.insert(key);
        auto b = before.files.find(key);
        auto a = after.files.find(key);
        // The spelling shown is the one after the run, else the one before it; a file still
        // waiting for the restart may be in neither view, and then the folded key stands in.
        const std::string shown = a != after.files.end()    ? a->second.first
                                  : b != before.files.end() ? b->second.first
                                                            : key;
        const std::string why = decision.second.empty() ? "" : " (" + decision.second + ")";
        // Tested before the verdict: a file put off to the restart may have been approved for
        // copying as well, and must not be announced as already copied or replaced.
        if (deferred.count(key)) {
            std::cout << "  deferred to restart  " << shown << why << "\n";
        } else if (!decision.first) {
            std::cout << "  keep     " << shown << Cp1252ToUtf8(why) << "\n";
        } else if (b == before.files.end()) {
            std::cout << "  copy     " << shown << "\n";
        } else {
            std::cout << "  replace  " << shown << Cp1252ToUtf8(why) << "\n";
        }
    }
    for (const auto& [key, entry] : before.files) {
        // The engine's log is left out because it belongs to the run on the copy, not to the
        // product's files.
        if (!told.count(key) && !after.files.count(key) && key != logKey) {
            std::cout << "  delete   " << entry.first << "\n";
        }
    }
    for (const std::string& key : deferred) {
        if (!told.count(key)) {
            std::cout << "  deferred to restart  " << key << "\n";
        }
    }
}

// The registry values written and removed outside the services' keys; the
// services whose keys changed.
std::set<std::string> PrintRegistry(const RegistryView& before, const RegistryView& after) {
    // Goes through the later registry for new and changed values, then the earlier one for keys
    // that are gone. Keys of services are not printed but collected by service name for
    // PrintServices.
    std::set<std::string> services;
    for (const auto& [key, entry] : after) {
        const std::string service = ServiceOf(key);
        auto old = before.find(key);
        if (!service.empty()) {
            if (old == before.end() || old->second.second != entry.second) {
                services.insert(service);
            }
            continue;
        }
        for (const auto& [name, value] : entry.second) {
            // Export names carry their quotes, so the comparison needs them too. The restart list
            // is left to PrintFiles, which shows its operations as deferred files.
            if (key == kSessionManagerKey && name == "\"PendingFileRenameOperations\"") {
                continue;
            }
            // A changed value counts as a write, like a new one. The checks before at() keep it
            // from being called for a missing name.
            const bool same = old != before.end() && old->second.second.count(name) &&
                              old->second.second.at(name) == value;
            if (!same) {
                std::cout << "  registry write   " << Cp1252ToUtf8(entry.first) << "\\"
                          << Cp1252ToUtf8(name) << " = " << Cp1252ToUtf8(value) << "\n";
            }
        }
        if (old != before.end()) {
            for (const auto& [name, value] : old->second.second) {
                if (!entry.second.count(name)) {
                    std::cout << "  registry remove  " << Cp1252ToUtf8(entry.first) << "\\"
                              << Cp1252ToUtf8(name) << "\n";
                }
            }
        }
    }
    for (const auto& [key, entry] : before) {
        // A key that is gone gets one line for the whole key, not one for each value it held.
        if (!after.count(key)) {
            const std::string service = ServiceOf(key);
            if (!service.empty()) {
                services.insert(service);
            } else {
                std::cout << "  registry remove  " << Cp1252ToUtf8(entry.first) << "\n";
            }
        }
    }
    return services;
}

// Takes the set by value to widen it with the services of both moments, since a service can start
// or stop without a change to its keys.
void PrintServices(std::set<std::string> services, const Moment& before, const Moment& after) {
    for (const auto& [key, state] : after.services) {
        services.insert(key);
    }
    for (const auto& [key, state] : before.services) {
        services.insert(key);
    }
    for (const std::string& key : services) {
        auto b = before.services.find(key);
        auto a = after.services.find(key);
        if (b == before.services.end()) {
            std::cout << "  service created  " << a->second.name << " (" << a->second.start << ", "
                      << a->second.state << ")\n";
            continue;
        }
        if (a == after.services.end()) {
            std::cout << "  service deleted  " << b->second.name << "\n";
            continue;
        }
        // Only the service's own key is compared here, and only if it exists at both moments;
        // kServicesKey already ends in a backslash, so the folded name is simply added.
        const std::string serviceKey = kServicesKey + key;
        const bool configured =
            before.registry.count(serviceKey) && after.registry.count(serviceKey) &&
            before.registry.at(serviceKey).second != after.registry.at(serviceKey).second;
        if (configured) {
            std::cout << "  service changed  " << a->second.name << "\n";
        }
        // These checks are independent, so one service can get several lines. A change to any
        // state other than "running" is told as stopped.
        if (a->second.state != b->second.state) {
            std::cout << "  service " << (a->second.state == "running" ? "started  " : "stopped  ")
                      << a->second.name << "\n";
        }
        // Only a mark the run itself set is told, not one that was there before.
        if (a->second.marked && !b->second.marked) {
            std::cout << "  service marked for deletion  " << a->second.name << "\n";
        }
    }
}

}  // namespace

// Judges the arguments before it copies anything, and prints only after the second moment is
// taken, so a refusal leaves no half-written plan on the output.
int RunPlan(const Options& o, const std::string& source, const std::string& dest,
            const std::string& script, bool upgrade) {
    std::string error;
    RunArguments arguments;
    if (!ParseRunArguments(o, &arguments, &error)) {
        return Refuse(error);
    }
    std::string why;
    if (!IsUsableDest(dest, &why)) {
        return Refuse(DestRefusal("DEST", dest, why));
    }
    // Declared before the target so that it is destroyed after it: the folder is removed only once
    // the target inside it has gone, on early returns too.
    const ScratchFolder scratch("zorsetup-plan");
    if (scratch.path().empty()) {
        return Refuse("cannot make a scratch folder");
    }
    const fs::path copy = scratch.path() / "machine";
    Moment before;
    // The first moment must be taken before the target opens the copy; otherwise the run's changes
    // could be part of it and drop out of the comparison.
    if (!MakeCopy(o.machine, copy, &error) || !TakeMoment(copy, &before, &error)) {
        return Refuse(error);
    }

    std::unique_ptr<Target> target = OpenTarget(copy.string(), false, &error);
    if (!target) {
        return Refuse(error);
    }
    target->Quiet();
    RunReport report;
    Progress progress(stdout, Progress::Style::kQuiet);
    const Operation operation = upgrade ? Operation::kUpgrade : Operation::kInstall;
    Engine engine;
    if (!LoadEngine(&engine, &error)) {
        return Refuse(error);
    }
    if (!Execute(arguments, engine, operation, source, dest, script, *target, progress, &report,
                 &error)) {
        return Refuse(error);
    }
    // An engine that ran but reported a failure still gets its plan printed, with that outcome;
    // only an Execute that returns false ends in a refusal.
    const Outcome outcome = DecodeResult(report.returned, report.result);
    // Both moments are read from the folder, so the run's changes have to be kept there first and
    // the target closed before TakeMoment opens the copy again.
    if (!target->Keep(&error)) {
        return Refuse(error);
    }
    target.reset();
    Moment after;
    if (!TakeMoment(copy, &after, &error)) {
        return Refuse(error);
    }

    std::cout << "Plan (" << (operation == Operation::kInstall ? "install" : "upgrade") << " of "
              << script << " into " << dest << "):\n";
    PrintFiles(report.logPart, ToLower(report.logPath), before, after);
    // PrintRegistry runs first, as an argument, so its lines come before the services' and the
    // services it found changed are passed on.
    PrintServices(PrintRegistry(before.registry, after.registry), before, after);
    std::cout << "Result it would give: " << outcome.summary << "\n";
    // Returns the exit code the real run would give, so a script can act on the plan as it would
    // on the run.
    return outcome.exitCode;
}

}  // namespace zor::setup
