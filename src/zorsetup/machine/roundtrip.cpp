// roundtrip: the product installed, upgraded when asked and uninstalled on a
// throw-away copy of the machine, the copy restarted after each step that
// asks for it, and the machine taken after every step, so that each
// difference between the first and the last machine names the step that
// made it and, where one does, the script record that names the item. The
// machine's folder is not touched.
#include "zorsetup/machine/roundtrip.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <variant>

#include "base/osdetect.h"
#include "platform/text_case.h"
#include "platform/text_code.h"
#include "zorsetup/dest_path.h"
#include "zorsetup/engine.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/json_text.h"
#include "zorsetup/machine/key_names.h"
#include "zorsetup/machine/machine_diff.h"
#include "zorsetup/machine/machine_session.h"
#include "zorsetup/os_names.h"
#include "zorsetup/progress.h"
#include "zorsetup/report.h"
#include "zorsetup/script_reader.h"
#include "zorsetup/target.h"

namespace zor::setup {

namespace fs = std::filesystem;

bool MatchesPattern(const std::string& pattern, const std::string& text) {
    const std::string p = ToLower(pattern), t = ToLower(text);
    // Greedy match with backtracking to the last '*'.
    size_t pi = 0, ti = 0, star = std::string::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && p[pi] == t[ti]) {
            ++pi;
            ++ti;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') {
        ++pi;
    }
    return pi == p.size();
}

namespace {

using Kind = MachineItem::Kind;

enum class Class { kRemoved, kLeftBehind, kPending, kExpected };
constexpr const char* kClassNames[] = {"removed", "left behind", "pending", "expected"};

// One record of a script and the items it names, by their folded names
// (as the machine view keys them; "v:KEY\*" for every value of a key).
struct Record {
    std::string script, section, text;
    int line = 0;
    std::vector<std::string> names;
};

struct Difference {
    Class cls = Class::kLeftBehind;
    Kind kind = Kind::kFile;
    std::string key, item, change, step, note;
    std::optional<Record> record;
};

struct StepRun {
    std::string name;     // install, upgrade, uninstall, restart
    std::string summary;  // its outcome, or what the restart did
    int exitCode = 0;
    size_t script = 0;  // index of the script its records come from
};

std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    return path;
}

// What the round trip trims off a script line: blanks, tabs and the CR of
// a CR LF line end.
constexpr std::string_view kLineBlanks = " \t\r";

// The records of one script with what each names (files, registry keys and
// values, services), read by the engine's reader on the machine as an
// operation of the round trip reads it, in the order of the file.
bool ReadRecords(const fs::path& copy, const std::string& hostPath, const std::string& dest,
                 const std::vector<std::pair<std::string, std::string>>& defines,
                 std::vector<Record>* out, std::string* error) {
    std::unique_ptr<Target> target = OpenTarget(copy.string(), false, error);
    if (!target) {
        return false;
    }
    target->Quiet();
    const std::string path = target->ScriptPath(hostPath, error);
    std::string text;
    if (path.empty() || !target->ReadFile(path, &text)) {
        return false;
    }
    target->Enter();  // left without being kept: the reading changes nothing
    uint32_t major = 0, minor = 0;
    uint8_t is64 = 0;
    const int32_t kind = DetectOsKind(&major, &minor, &is64);
    SetReadingRun(kind, is64 != 0, "", WithBackslash(dest));
    const ReadingVariables variables(defines);
    const ScriptReader reader(path, text);
    const std::string scriptName = fs::path(hostPath).filename().string();
    auto add = [&](const ScriptRecord& r, int line, std::vector<std::string> names) {
        out->push_back({scriptName, r.section,
                        std::string(Trim(reader.index().Text(line), kLineBlanks)), line,
                        std::move(names)});
    };
    for (const ScriptRecord& r : reader.Records()) {
        if (const FileData* f = std::get_if<FileData>(&r.data)) {
            if (f->EntryKind == FileEntry && f->DestName[0] != '\0') {
                add(r, r.line(), {"f:" + ToLower(std::string(f->DestDir) + f->DestName)});
            }
        } else if (const KeyData* k = std::get_if<KeyData>(&r.data)) {
            const std::string key = ToLower(k->keyPath);
            if (k->fieldCount == 0) {
                add(r, r.line(), {"k:" + key, "v:" + key + "\\*"});  // every field of the key
            } else {
                add(r, r.line(), {"k:" + key});
            }
            for (int32_t i = 0; i < k->fieldCount && static_cast<size_t>(i) + 1 < r.lines.size();
                 ++i) {
                add(r, r.lines[i + 1], {"v:" + key + "\\" + ToLower(k->fields[i].name)});
            }
        } else if (const ServiceData* sv = std::get_if<ServiceData>(&r.data)) {
            add(r, r.line(), {"s:" + ToLower(sv->SrvName)});
        }
    }
    std::stable_sort(out->begin(), out->end(),
                     [](const Record& a, const Record& b) { return a.line < b.line; });
    return true;
}

// Whether a record names an item: the item itself, a file below a folder,
// a value below a key, or every field of a key.
bool Names(const Record& r, const std::string& key, bool below) {
    for (const std::string& n : r.names) {
        if (n == key) {
            return true;
        }
        if (n.size() > 2 && n.back() == '*' && key.compare(0, 2, "v:") == 0 &&
            key.compare(0, n.size() - 1, n, 0, n.size() - 1) == 0 &&
            key.find('\\', n.size() - 1) == std::string::npos) {
            return true;
        }
        if (below) {
            // d:X names what f:X\... or k:X\... does; k:X what k:X\... does.
            const std::string stem = key.substr(2) + "\\";
            const std::string body = n.substr(2);
            if (body.compare(0, stem.size(), stem) == 0 &&
                (key[0] == 'd' ? n[0] == 'f' : n[0] == 'k' || n[0] == 'v')) {
                return true;
            }
        }
    }
    return false;
}

std::optional<Record> FindRecord(const std::vector<std::vector<Record>>& scripts, size_t first,
                                 const std::string& key) {
    const bool below = key[0] == 'd' || key[0] == 'k';
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < scripts.size(); ++i) {
            if ((pass == 0) != (i == first)) {
                continue;
            }
            for (const Record& r : scripts[i]) {
                if (Names(r, key, false)) {
                    return r;
                }
            }
            for (const Record& r : scripts[i]) {
                if (below && Names(r, key, true)) {
                    return r;
                }
            }
        }
    }
    return std::nullopt;
}

// What the terminal and the JSON show of an item: paths, registry and
// restart texts are the machine's, in Windows-1252.
std::string Shown(Kind, const std::string& text) {
    return Cp1252ToUtf8(text);
}

// Keys every Windows system has, which a new simulated machine makes only
// when something first writes below them: never the product's.
bool SystemKey(const std::string& k) {
    static const char* kKeys[] = {
        "k:hkey_local_machine\\software",
        "k:hkey_local_machine\\system",
        "k:hkey_local_machine\\system\\currentcontrolset",
        "k:hkey_local_machine\\system\\currentcontrolset\\control",
        "k:hkey_local_machine\\system\\currentcontrolset\\control\\session manager",
        "k:hkey_local_machine\\system\\currentcontrolset\\services",
    };
    for (const char* key : kKeys) {
        if (k == key) {
            return true;
        }
    }
    return false;
}

std::string RecordText(const Record& r) {
    return r.script + " [" + r.section + "] line " + std::to_string(r.line) + ": " + r.text;
}

// What a round trip saw: its steps, the machine after each, the scripts'
// records (the uninstall's last) and the logs the steps wrote.
struct Trip {
    std::string script, dest, origin;
    std::vector<StepRun> steps;
    std::vector<MachineView> views;  // views[i] after steps[i - 1]; views[0] the first machine
    std::vector<std::vector<Record>> records;
    std::vector<std::string> logs;
};

// The item of key at moment i of the trip (trip.views[i]), or null.
const MachineItem* StateAt(const Trip& trip, size_t i, const std::string& key) {
    auto it = trip.views[i].find(key);
    return it == trip.views[i].end() ? nullptr : &it->second;
}

// The last moment up to upTo at which key changed; trip.views[i] follows
// trip.steps[i - 1].
size_t LastChange(const Trip& trip, const std::string& key, size_t upTo) {
    size_t step = 0;
    for (size_t i = 1; i <= upTo; ++i) {
        const MachineItem* a = StateAt(trip, i - 1, key);
        const MachineItem* b = StateAt(trip, i, key);
        if ((a == nullptr) != (b == nullptr) || (a && b && a->state != b->state)) {
            step = i;
        }
    }
    return step;
}

// Each item that differs between two moments anywhere on the trip.
std::set<std::string> ChangedKeys(const Trip& trip) {
    std::set<std::string> keys;
    for (size_t i = 1; i < trip.views.size(); ++i) {
        for (const auto& [k, item] : trip.views[i]) {
            auto old = trip.views[i - 1].find(k);
            if (old == trip.views[i - 1].end() || old->second.state != item.state) {
                keys.insert(k);
            }
        }
        for (const auto& [k, item] : trip.views[i - 1]) {
            if (!trip.views[i].count(k)) {
                keys.insert(k);
            }
        }
    }
    return keys;
}

// The engine's logs the steps wrote and the folders that hold them.
std::set<std::string> EngineLogs(const Trip& trip) {
    const MachineView& last = trip.views.back();
    std::set<std::string> expected;
    for (const std::string& log : trip.logs) {
        if (last.count("f:" + ToLower(log))) {
            expected.insert("f:" + ToLower(log));
            expected.insert("d:" + ToLower(log.substr(0, log.rfind('\\'))));
        }
    }
    return expected;
}

// A restart operation: added by one step, gone at a restart or still
// waiting.
void DescribePending(const Trip& trip, const std::string& k, const MachineItem* after,
                     Difference* d) {
    size_t added = 0;
    for (size_t i = 1; i < trip.views.size() && added == 0; ++i) {
        if (StateAt(trip, i, k) && !StateAt(trip, i - 1, k)) {
            added = i;
        }
    }
    d->cls = Class::kPending;
    if (added == 0) {
        d->change = "waiting before the round trip";
        d->step = trip.steps.front().name;
    } else {
        d->change = "added";
        d->step = trip.steps[added - 1].name;
    }
    const size_t gone = LastChange(trip, k, trip.views.size() - 1);
    d->note = after ? "not carried out: it waits for the next restart"
                    : "carried out by the round trip's " + trip.steps[gone - 1].name;
    d->record = FindRecord(trip.records, trip.steps[(added ? added : gone) - 1].script,
                           "f:" + k.substr(2, k.find('>') - 2));
    if (!d->record && k.find('>') + 1 < k.size()) {
        d->record = FindRecord(trip.records, trip.steps[(added ? added : gone) - 1].script,
                               "f:" + k.substr(k.find('>') + 1));
    }
}

// Why an item the product made is still there.
std::string LeftBehindNote(const MachineItem& any, const MachineItem* after, const std::string& k,
                           const std::string& destFolded, bool named) {
    switch (any.kind) {
        case Kind::kDirectory:
            return destFolded.compare(0, k.size() - 2, k, 2) == 0 &&
                           destFolded.size() > k.size() - 2 && destFolded[k.size() - 2] == '\\'
                       ? "a directory the install created above the destination directory"
                       : "a directory the uninstall leaves";
        case Kind::kFile:
            return named ? "named by the uninstall, still there"
                         : "a file the uninstall does not name";
        case Kind::kValue:
            return named ? "named by the uninstall, still there"
                         : "a value the uninstall does not name";
        case Kind::kKey:
            return named ? "named by the uninstall, still there"
                         : "a key the uninstall does not name";
        case Kind::kService:
            return after->state.find("marked for deletion") != std::string::npos
                       ? "a service not deleted (marked for deletion)"
                       : "a service not deleted";
        case Kind::kPending:
            break;
    }
    return std::string();
}

// The engine's own log and its folder, and what --allow names, are
// expected.
void ApplyExpected(const std::set<std::string>& logs, const std::vector<std::string>& allow,
                   Difference* d) {
    if (logs.count(d->key)) {
        d->cls = Class::kExpected;
        d->note = d->key[0] == 'f' ? "the engine's own log"
                                   : "the destination directory that holds the engine's log";
        return;
    }
    for (const std::string& pattern : allow) {
        if (MatchesPattern(pattern, d->item)) {
            d->cls = Class::kExpected;
            d->note = "allowed by --allow " + pattern;
            return;
        }
    }
}

// Every difference between the first and the last machine in its class,
// with the step that last changed it and the record that names it; the
// worst class first.
std::vector<Difference> Classify(const Trip& trip, const std::vector<std::string>& allow) {
    const std::set<std::string> expected = EngineLogs(trip);
    std::string destFolded = ToLower(trip.dest);
    while (!destFolded.empty() && destFolded.back() == '\\') {
        destFolded.pop_back();
    }
    const std::vector<Record>& uninstallRecords = trip.records.back();
    auto uninstallNames = [&](const std::string& k) {
        for (const Record& r : uninstallRecords) {
            if (ToLower(r.section).find("upgrade") == std::string::npos && Names(r, k, false)) {
                return true;
            }
        }
        return false;
    };

    std::vector<Difference> diffs;
    for (const std::string& k : ChangedKeys(trip)) {
        const MachineItem* before = StateAt(trip, 0, k);
        const MachineItem* after = StateAt(trip, trip.views.size() - 1, k);
        if (before == nullptr && after == nullptr && k.compare(0, 2, "p:") != 0) {
            continue;  // made on the way and gone again
        }
        if (SystemKey(k)) {
            continue;
        }
        const MachineItem* seen = after ? after : before;
        for (size_t i = 1; seen == nullptr && i < trip.views.size(); ++i) {
            seen = StateAt(trip, i, k);
        }
        const MachineItem& any = *seen;
        Difference d;
        d.kind = any.kind;
        d.key = k;
        d.item = Shown(any.kind, any.shown);
        if (any.kind == Kind::kPending) {
            DescribePending(trip, k, after, &d);
            diffs.push_back(d);
            continue;
        }
        if (before && after && before->state == after->state) {
            continue;  // changed on the way and restored
        }
        const size_t step = LastChange(trip, k, trip.views.size() - 1);
        d.step = trip.steps[step - 1].name;
        d.record = FindRecord(trip.records, trip.steps[step - 1].script, k);
        if (before) {
            d.cls = Class::kRemoved;
            d.change = after ? "changed" : "removed";
            d.note = after ? "there before the install, changed and not restored"
                           : "there before the install, gone after the uninstall";
        } else {
            d.cls = Class::kLeftBehind;
            d.change = "added";
            d.note = LeftBehindNote(any, after, k, destFolded, uninstallNames(k));
        }
        ApplyExpected(expected, allow, &d);
        diffs.push_back(d);
    }
    std::stable_sort(diffs.begin(), diffs.end(), [](const Difference& a, const Difference& b) {
        return a.cls != b.cls ? a.cls < b.cls : a.key < b.key;
    });
    return diffs;
}

void PrintJson(const Trip& trip, const std::vector<Difference>& diffs, const size_t counts[4],
               const std::string& verdict, int code) {
    std::ostringstream j;
    j << "{\n  \"script\": " << JsonText(trip.script) << ",\n  \"dest\": " << JsonText(trip.dest)
      << ",\n  \"machine\": " << JsonText(trip.origin) << ",\n  \"steps\": [";
    for (size_t i = 0; i < trip.steps.size(); ++i) {
        j << (i ? ",\n" : "\n") << "    {\"step\": " << JsonText(trip.steps[i].name)
          << ", \"result\": " << JsonText(trip.steps[i].summary)
          << ", \"exit\": " << trip.steps[i].exitCode << "}";
    }
    j << "\n  ],\n  \"counts\": {";
    for (int c = 0; c < 4; ++c) {
        j << (c ? ", " : "") << JsonText(kClassNames[c]) << ": " << counts[c];
    }
    j << "},\n  \"differences\": [";
    for (size_t i = 0; i < diffs.size(); ++i) {
        const Difference& d = diffs[i];
        j << (i ? ",\n" : "\n") << "    {\"class\": " << JsonText(kClassNames[int(d.cls)])
          << ", \"kind\": " << JsonText(KindName(d.kind)) << ", \"item\": " << JsonText(d.item)
          << ", \"change\": " << JsonText(d.change) << ", \"step\": " << JsonText(d.step)
          << ", \"note\": " << JsonText(d.note) << ", \"record\": ";
        if (d.record) {
            j << "{\"script\": " << JsonText(d.record->script)
              << ", \"section\": " << JsonText(Cp1252ToUtf8(d.record->section))
              << ", \"line\": " << d.record->line
              << ", \"text\": " << JsonText(Cp1252ToUtf8(d.record->text)) << "}";
        } else {
            j << "null";
        }
        j << "}";
    }
    j << "\n  ],\n  \"verdict\": " << JsonText(verdict) << ",\n  \"exit\": " << code << "\n}\n";
    std::cout << j.str();
}

void PrintText(const Trip& trip, const std::vector<Difference>& diffs, const size_t counts[4],
               const std::string& verdict) {
    std::cout << "Round trip of " << trip.script << " into " << trip.dest << " on " << trip.origin
              << ":\n";
    for (const StepRun& s : trip.steps) {
        std::cout << "  " << s.name << ": " << s.summary << "\n";
    }
    std::cout << "Removed: " << counts[0] << ", left behind: " << counts[1]
              << ", pending: " << counts[2] << ", expected: " << counts[3] << "\n";
    for (int c = 0; c < 4; ++c) {
        if (counts[c] == 0) {
            continue;
        }
        std::string title = kClassNames[c];
        title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
        std::cout << "\n" << title << " (" << counts[c] << "):\n";
        for (const Difference& d : diffs) {
            if (static_cast<int>(d.cls) != c) {
                continue;
            }
            std::cout << "  " << KindName(d.kind) << " " << d.item << "\n    " << d.change << " by "
                      << d.step << "; " << d.note << "\n";
            if (d.record) {
                std::cout << "    record: " << Cp1252ToUtf8(RecordText(*d.record)) << "\n";
            }
        }
    }
    std::cout << "\nRound trip: " << verdict << "\n";
}

// One round trip: its arguments judged, the throw-away copy made, the
// scripts read, the steps run and restarted after, the report printed.
class RoundTrip {
  public:
    RoundTrip(const Options& o, const RoundtripOptions& t) : o_(o), t_(t) {}
    int Run();

  private:
    struct StepPlan {
        Operation operation;
        std::string name, source, script;
        size_t scriptIndex;
    };
    // Everything that can be judged before a copy is made; false with
    // error_ set.
    bool Judge();
    // The copy: of the user's machine, or a new one (of --os, or the
    // default system when there is no machine yet).
    bool MakeCopy();
    // The machine as it is now, as the next moment of the trip.
    bool Take();
    // The scripts, by step: install, upgrade (its own or the install's),
    // uninstall (the upgrade's when it has one).
    bool ReadScripts();
    // Runs one step and the restart it asks for; an exit code when the
    // trip ends there.
    std::optional<int> RunStep(const StepPlan& p);
    // The product's programs are running when the user uninstalls.
    bool HoldFiles();
    bool Restart(const StepPlan& p);
    int Report();

    const Options& o_;
    const RoundtripOptions& t_;
    std::string error_;
    const OsPreset* preset_ = nullptr;
    RunArguments arguments_;
    Engine engine_;
    std::unique_ptr<ScratchFolder> scratch_;
    fs::path copy_;
    std::string origin_;
    std::vector<std::string> scriptPaths_;
    std::vector<MachineView> views_;  // views_[i]: after step i-1; views_[0] the first machine
    std::vector<std::vector<Record>> records_;
    std::vector<StepRun> steps_;
    std::vector<std::string> logs_;
    bool failed_ = false;
};

bool RoundTrip::Judge() {
    if (!ParseRunArguments(o_, &arguments_, &error_)) {
        return false;
    }
    if (!t_.osName.empty() && (preset_ = FindOsPreset(t_.osName)) == nullptr) {
        error_ = "unknown system \"" + t_.osName + "\" for --os";
        return false;
    }
    std::error_code ec;
    auto folderThere = [&](const std::string& what, const std::string& path) {
        if (!fs::is_directory(path, ec)) {
            error_ = what + " " + path + " does not exist";
            return false;
        }
        return true;
    };
    auto scriptThere = [&](const std::string& what, const std::string& path) {
        if (!fs::is_regular_file(path, ec) || !std::ifstream(path)) {
            error_ = what + " " + path + " does not exist or cannot be read";
            return false;
        }
        return true;
    };
    std::string why;
    if (!IsUsableDest(t_.dest, &why)) {
        error_ = DestRefusal("DEST", t_.dest, why);
        return false;
    }
    if (!t_.upgradeScript.empty() && t_.upgradeSource.empty()) {
        error_ = "--upgrade-script needs --upgrade SOURCE2";
        return false;
    }
    if (!folderThere("the source folder", t_.source) || !scriptThere("the script", t_.script) ||
        (!t_.upgradeSource.empty() &&
         !folderThere("the upgrade's source folder", t_.upgradeSource)) ||
        (!t_.upgradeScript.empty() && !scriptThere("the upgrade's script", t_.upgradeScript))) {
        return false;
    }
    for (const std::string& pattern : t_.allow) {
        if (pattern.empty()) {
            error_ = "--allow needs a path or a key";
            return false;
        }
    }
    return true;
}

bool RoundTrip::MakeCopy() {
    scratch_ = std::make_unique<ScratchFolder>("zorsetup-roundtrip");
    if (scratch_->path().empty()) {
        error_ = "cannot make a scratch folder";
        return false;
    }
    copy_ = scratch_->path() / "machine";
    std::error_code ec;
    if (preset_ == nullptr && MachineSession::Exists(o_.machine)) {
        fs::copy(o_.machine, copy_, fs::copy_options::recursive, ec);
        if (ec) {
            error_ = "cannot copy the machine " + o_.machine + ": " + ec.message();
            return false;
        }
        origin_ = "a copy of the machine " + o_.machine;
        return true;
    }
    if (preset_ == nullptr && fs::exists(o_.machine, ec)) {
        error_ = "cannot copy the machine " + o_.machine + ": it is not a machine folder";
        return false;
    }
    const OsPreset* preset = preset_ ? preset_ : FindOsPreset(kDefaultOs);
    if (!MachineSession::Create(copy_, *preset, &error_)) {
        return false;
    }
    origin_ = std::string("a new machine (") + preset->name + ")";
    return true;
}

bool RoundTrip::Take() {
    std::unique_ptr<MachineSession> s = MachineSession::Open(copy_, &error_);
    if (!s) {
        return false;
    }
    views_.push_back(ViewMachine(*s));
    return true;
}

bool RoundTrip::ReadScripts() {
    scriptPaths_ = {t_.script};
    if (!t_.upgradeScript.empty()) {
        scriptPaths_.push_back(t_.upgradeScript);
    }
    for (const std::string& path : scriptPaths_) {
        records_.emplace_back();
        if (!ReadRecords(copy_, path, t_.dest, arguments_.defines, &records_.back(), &error_)) {
            return false;
        }
    }
    return true;
}

bool RoundTrip::HoldFiles() {
    std::unique_ptr<MachineSession> s = MachineSession::Open(copy_, &error_);
    for (const std::string& path : t_.hold) {
        if (!s || s->machine().HoldOpen(path, os::kFileShareRead) == 0) {
            error_ = "cannot hold " + path + " before the uninstall: no such file on the machine";
            return false;
        }
    }
    return s->Save(&error_);
}

bool RoundTrip::Restart(const StepPlan& p) {
    std::unique_ptr<MachineSession> s = MachineSession::Open(copy_, &error_);
    if (!s) {
        return false;
    }
    const size_t pending = s->machine().PendingFileRenames().size() / 2;
    s->machine().Restart();
    if (!s->Save(&error_)) {
        return false;
    }
    s.reset();
    steps_.push_back({"restart after " + p.name,
                      std::to_string(pending) + " pending operation(s) carried out", kExitSuccess,
                      p.scriptIndex});
    return Take();
}

std::optional<int> RoundTrip::RunStep(const StepPlan& p) {
    if (p.operation == Operation::kUninstall && !t_.hold.empty() && !HoldFiles()) {
        return Refuse(error_);
    }
    std::unique_ptr<Target> target = OpenTarget(copy_.string(), false, &error_);
    if (!target) {
        return Refuse(error_);
    }
    target->Quiet();
    RunReport report;
    Progress progress(stdout, Progress::Style::kQuiet);
    if (!Execute(arguments_, engine_, p.operation, p.source, t_.dest, p.script, *target, progress,
                 &report, &error_)) {
        return Refuse(error_);
    }
    const Outcome outcome = DecodeResult(report.returned, report.result);
    if (outcome.exitCode == kExitRefused) {
        return Refuse("the engine " + outcome.summary + " (" + p.name + ")");
    }
    if (!target->Keep(&error_)) {
        std::cerr << "zorsetup: " << error_ << "\n";
        return kExitFailed;
    }
    target.reset();
    if (!report.logPath.empty()) {
        logs_.push_back(report.logPath);
    }
    failed_ = failed_ || outcome.exitCode == kExitFailed;
    steps_.push_back({p.name, outcome.summary, outcome.exitCode, p.scriptIndex});
    if (!Take()) {
        return Refuse(error_);
    }
    if (outcome.exitCode == kExitRestartNeeded && !Restart(p)) {
        return Refuse(error_);
    }
    return std::nullopt;
}

int RoundTrip::Report() {
    const Trip trip{t_.script,         t_.dest,           origin_,
                    std::move(steps_), std::move(views_), std::move(records_),
                    std::move(logs_)};
    std::vector<std::string> allow;
    for (const std::string& pattern : t_.allow) {
        allow.push_back(WithFullRootName(pattern));
    }
    const std::vector<Difference> diffs = Classify(trip, allow);
    size_t counts[4] = {};
    for (const Difference& d : diffs) {
        ++counts[static_cast<int>(d.cls)];
    }
    const bool leftovers = counts[0] + counts[1] > 0;
    const int code = failed_ ? kExitFailed : leftovers ? kExitLeftovers : kExitSuccess;
    const std::string verdict = failed_     ? "a step failed"
                                : leftovers ? "something was removed or left behind"
                                            : "nothing removed or left behind";
    if (t_.json) {
        PrintJson(trip, diffs, counts, verdict, code);
    } else {
        PrintText(trip, diffs, counts, verdict);
    }
    return code;
}

int RoundTrip::Run() {
    if (!Judge()) {
        return Refuse(error_);
    }
    if (!LoadEngine(&engine_, &error_)) {
        std::cerr << "zorsetup: " << error_ << "\n";
        return kExitFailed;
    }
    if (!MakeCopy() || !Take() || !ReadScripts()) {
        return Refuse(error_);
    }
    const size_t lastScript = scriptPaths_.size() - 1;
    std::vector<StepPlan> plans{{Operation::kInstall, "install", t_.source, t_.script, 0}};
    if (!t_.upgradeSource.empty()) {
        plans.push_back({Operation::kUpgrade, "upgrade", t_.upgradeSource, scriptPaths_[lastScript],
                         lastScript});
    }
    plans.push_back({Operation::kUninstall, "uninstall", "", scriptPaths_[lastScript], lastScript});
    for (const StepPlan& p : plans) {
        if (const std::optional<int> code = RunStep(p)) {
            return *code;
        }
    }
    return Report();
}

}  // namespace

int RunRoundtrip(const Options& o, const RoundtripOptions& t) {
    return RoundTrip(o, t).Run();
}

}  // namespace zor::setup
