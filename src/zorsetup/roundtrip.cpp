// roundtrip: the product installed, upgraded when asked and uninstalled on a
// throw-away copy of the machine, the copy restarted after each step that
// asks for it, and the machine taken after every step, so that each
// difference between the first and the last machine names the step that
// made it and, where one does, the script record that names the item. The
// machine's folder is not touched.
#include "zorsetup/roundtrip.h"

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

#include "platform/text_case.h"
#include "zorsetup/engine.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/machine_diff.h"
#include "zorsetup/machine_session.h"
#include "zorsetup/os_names.h"
#include "zorsetup/progress.h"
#include "zorsetup/report.h"
#include "zorsetup/target.h"

namespace zor::setup {

namespace fs = std::filesystem;

// Letter case is ignored and '*' stands for any run of characters, backslashes and the empty run
// included; the whole text has to match. "*.log" against "a.b.log" first tries the '.' at index 1,
// fails on 'b', lets the star take more and matches from index 3.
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
            // A mismatch after a star gives that star one more character and starts again behind
            // it. Retrying just the last star is enough, since an earlier one taking more could
            // not find a match that this one misses.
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

// The order counts: Classify sorts by it, and the values index kClassNames and the counts arrays
// of 4, so a new class has to be added in all of these places.
enum class Class { kRemoved, kLeftBehind, kPending, kExpected };
constexpr const char* kClassNames[] = {"removed", "left behind", "pending", "expected"};

// One record of a script and the items it names, by their folded names
// (as the machine view keys them; "v:KEY\*" for every value of a key).
struct Record {
    std::string script, section, text;
    int line = 0;
    std::vector<std::string> names;
};

// One item the trip changed, ready to print. key is the folded name with its kind prefix, used for
// lookups and sorting; item is the text shown; step is the name of the step held responsible.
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

// A file that cannot be opened gives an empty string, from which ReadRecords gets no records;
// RunRoundtrip tests the scripts before it comes to that.
std::string ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// Carriage returns count as blanks because the scripts are read in binary and getline leaves them
// at the line's end.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return ToLower(text.substr(0, prefix.size())) == ToLower(prefix);
}

std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    return path;
}

// Where a file record's target lands: its variables expanded as the engine
// expands them, a bare name inside the installation folder.
std::string TargetOf(const std::string& value, const std::string& dest,
                     const std::string& systemDir, const std::string& windowsDir,
                     const std::map<std::string, std::string>& defines) {
    std::string text = Trim(value);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    // Without a leading variable, a ':' as second character marks a full path, kept as it is;
    // other values are put below dest. An empty value gives dest with a backslash.
    if (text.empty() || text[0] != '%') {
        return text.size() > 1 && text[1] == ':' ? text : WithBackslash(dest) + text;
    }
    const size_t close = text.find('%', 1);
    if (close == std::string::npos) {
        // An empty result says that the target is unknown: a variable without its closing '%'
        // here, or one that is neither built in nor defined at the end. ReadRecords then adds no
        // file name for the line.
        return std::string();
    }
    const std::string name = ToLower(text.substr(1, close - 1)), rest = text.substr(close + 1);
    if (name == "installpath") {
        return WithBackslash(dest) + rest;
    }
    // The folder is the simulated machine's, not the host's: with C:\WINDOWS\system32,
    // "%System%a.dll" becomes C:\WINDOWS\system32\a.dll.
    if (name == "system") {
        return WithBackslash(systemDir) + rest;
    }
    if (name == "drivers") {
        return WithBackslash(systemDir) + "Drivers\\" + rest;
    }
    if (name == "windows") {
        return windowsDir + rest;
    }
    // defines has to be keyed by lower-case names, which RunRoundtrip sees to; name was folded
    // above.
    auto it = defines.find(name);
    return it == defines.end() ? std::string() : WithBackslash(it->second) + rest;
}

// The records of a script with what each names: files and their folders,
// registry keys and values, services.
std::vector<Record> ReadRecords(const std::string& hostPath, const std::string& dest,
                                const std::string& systemDir, const std::string& windowsDir,
                                const std::map<std::string, std::string>& defines) {
    std::vector<Record> out;
    std::istringstream in(ReadHostFile(hostPath));
    const std::string scriptName = fs::path(hostPath).filename().string();
    std::string line, section, key;
    // An index and not a pointer, because push_back may move the records in out. SIZE_MAX says
    // that no KEY is open.
    size_t keyRecord = SIZE_MAX;  // index of the open KEY record
    size_t keyFields = 0;
    auto closeKey = [&] {
        // Whether a KEY has fields is not known until the next KEY, another section or the end of
        // the script, so the wildcard name is added late. A KEY followed by fields names just
        // itself, and each field's record names that value.
        if (keyRecord != SIZE_MAX && keyFields == 0) {
            out[keyRecord].names.push_back("v:" + ToLower(key) + "\\*");  // every field of the key
        }
        keyRecord = SIZE_MAX;
    };
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines and comments are skipped, so that Record::line is the line's
        // place in the script, from 1.
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            closeKey();
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        Record r{scriptName, section, line, number, {}};
        const std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        const std::string upper = ToLower(section);
        if (upper.find("registry") != std::string::npos) {
            if (ToLower(name) == "key") {
                closeKey();
                key = value;
                r.names.push_back("k:" + ToLower(key));
                out.push_back(r);
                keyRecord = out.size() - 1;
                keyFields = 0;
                continue;
            }
            ++keyFields;
            r.names.push_back("v:" + ToLower(key) + "\\" + ToLower(name));
        } else if (StartsWithNoCase(section, "SERVICE_ENTRY_")) {
            // sizeof counts the terminating null, hence the - 1. The part from the last '_' on is
            // then dropped: SERVICE_ENTRY_My_Svc_1 gives My_Svc. With no '_' left the name stays
            // whole.
            std::string service = section.substr(sizeof "SERVICE_ENTRY_" - 1);
            service = service.substr(0, service.rfind('_'));
            r.names.push_back("s:" + ToLower(service));
        } else if (!StartsWithNoCase(section, "MANAGERS") &&
                   !StartsWithNoCase(section, "MANAGER_PLUGINS")) {
            // The values of all sections not sorted out above are read as file targets. A setting
            // that is no path can thus give a name below dest, which has no effect unless the
            // machine has such an item.
            const std::string target = TargetOf(value, dest, systemDir, windowsDir, defines);
            if (!target.empty()) {
                r.names.push_back("f:" + ToLower(target));
            }
        }
        if (!r.names.empty()) {
            if (r.names.front()[0] != 'v') {
                closeKey();
            }
            out.push_back(r);
        }
    }
    // A KEY at the end of the script has no later line to close it.
    closeKey();
    return out;
}

// Whether a record names an item: the item itself, a file below a folder,
// a value below a key, or every field of a key.
bool Names(const Record& r, const std::string& key, bool below) {
    for (const std::string& n : r.names) {
        if (n == key) {
            return true;
        }
        // "v:k1\*" names "v:k1\a" but not "v:k1\sub\a": the compared prefix ends with the
        // backslash and no other may follow it, so the values of subkeys stay out.
        if (n.size() > 2 && n.back() == '*' && key.compare(0, 2, "v:") == 0 &&
            key.compare(0, n.size() - 1, n, 0, n.size() - 1) == 0 &&
            key.find('\\', n.size() - 1) == std::string::npos) {
            return true;
        }
        if (below) {
            // d:X names what f:X\... or k:X\... does; k:X what k:X\... does.
            const std::string stem = key.substr(2) + "\\";
            // The backslash at the end of stem keeps neighbours apart: f:c:\app\x.dll names
            // d:c:\app, but f:c:\app2\x.dll does not.
            const std::string body = n.substr(2);
            if (body.compare(0, stem.size(), stem) == 0 &&
                (key[0] == 'd' ? n[0] == 'f' : n[0] == 'k' || n[0] == 'v')) {
                return true;
            }
        }
    }
    return false;
}

// Pass 0 looks in the script at index first, pass 1 in the others, so a record of the responsible
// step's script wins. Within a script, a record of the item itself wins over one that names
// something below it.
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

// Gives the text as a quoted JSON string. Bytes from 0x80 up go through unchanged, so the caller
// has to pass UTF-8.
std::string JsonText(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// What the terminal and the JSON show of an item: registry and restart
// texts come from the registry in Windows-1252.
std::string Shown(Kind kind, const std::string& text) {
    return kind == Kind::kFile || kind == Kind::kDirectory ? text : Cp1252ToUtf8(text);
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
        // Compared whole, so keys below these, a single service's key for example, are still
        // reported.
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
    // Indexed by StepRun::script. When no upgrade script is given there is one entry, which serves
    // the uninstall too.
    std::vector<std::vector<Record>> records;
    // Paths on the simulated machine, one for each step that reported a log; the same path can
    // come more than once.
    std::vector<std::string> logs;
};

// Every difference between the first and the last machine in its class,
// with the step that last changed it and the record that names it; the
// worst class first.
std::vector<Difference> Classify(const Trip& trip, const std::vector<std::string>& allow) {
    // Each item that differs anywhere: the step that last changed it.
    const MachineView& last = trip.views.back();
    // Neighbouring views are compared, not just the first and the last, since a pending operation
    // can come and go in between. The first inner loop finds added and changed items, the second
    // those that went away.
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
    // Null says that the item is not in that view. The pointers lead into trip.views, which must
    // not change while they are used.
    auto stateAt = [&](size_t i, const std::string& k) -> const MachineItem* {
        auto it = trip.views[i].find(k);
        return it == trip.views[i].end() ? nullptr : &it->second;
    };
    // Gives the last view up to upTo that differs from the one before it, or 0 when none does.
    // States A, B, B, A in views 0 to 3 give 3.
    auto lastChange = [&](const std::string& k, size_t upTo) {
        size_t step = 0;
        for (size_t i = 1; i <= upTo; ++i) {
            const MachineItem* a = stateAt(i - 1, k);
            const MachineItem* b = stateAt(i, k);
            if ((a == nullptr) != (b == nullptr) || (a && b && a->state != b->state)) {
                step = i;
            }
        }
        return step;  // trip.views[i] follows trip.steps[i - 1]
    };
    // A log still on the last machine, and the folder it lies in, come from the engine itself. A
    // log that is gone again adds nothing here.
    std::set<std::string> expected;
    for (const std::string& log : trip.logs) {
        if (last.count("f:" + ToLower(log))) {
            expected.insert("f:" + ToLower(log));
            expected.insert("d:" + ToLower(log.substr(0, log.rfind('\\'))));
        }
    }
    std::string destFolded = ToLower(trip.dest);
    while (!destFolded.empty() && destFolded.back() == '\\') {
        destFolded.pop_back();
    }
    const std::vector<Record>& uninstallRecords = trip.records.back();
    auto uninstallNames = [&](const std::string& k) {
        for (const Record& r : uninstallRecords) {
            // Records in sections with "upgrade" in their name do not count as named by the
            // uninstall, even when both steps share the script.
            if (ToLower(r.section).find("upgrade") == std::string::npos && Names(r, k, false)) {
                return true;
            }
        }
        return false;
    };

    std::vector<Difference> diffs;
    for (const std::string& k : keys) {
        const MachineItem* before = stateAt(0, k);
        const MachineItem* after = stateAt(trip.views.size() - 1, k);
        // The exception keeps a pending operation that one step added and a restart carried out:
        // it is in neither end view, yet it is reported.
        if (before == nullptr && after == nullptr && k.compare(0, 2, "p:") != 0) {
            continue;  // made on the way and gone again
        }
        if (SystemKey(k)) {
            continue;
        }
        const MachineItem* seen = after ? after : before;
        // Just a pending operation can be missing at both ends by now. Its key was gathered from
        // one of the views, so the search finds it and seen is not null afterwards.
        for (size_t i = 1; seen == nullptr && i < trip.views.size(); ++i) {
            seen = stateAt(i, k);
        }
        const MachineItem& any = *seen;
        Difference d;
        d.kind = any.kind;
        d.key = k;
        d.item = Shown(any.kind, any.shown);
        if (any.kind == Kind::kPending) {
            // Added by one step; gone at a restart, or still waiting.
            size_t added = 0;
            // Finds the first view where the operation is new. added stays 0 when it was there
            // from the start and did not come a second time.
            for (size_t i = 1; i < trip.views.size() && added == 0; ++i) {
                if (stateAt(i, k) && !stateAt(i - 1, k)) {
                    added = i;
                }
            }
            d.cls = Class::kPending;
            if (added == 0) {
                d.change = "waiting before the round trip";
                d.step = trip.steps.front().name;
            } else {
                d.change = "added";
                d.step = trip.steps[added - 1].name;
            }
            // At least 1, because the key is in keys only when two neighbouring views differ on
            // it; gone - 1 is therefore a valid step index.
            const size_t gone = lastChange(k, trip.views.size() - 1);
            d.note = after ? "not carried out: it waits for the next restart"
                           : "carried out by the round trip's " + trip.steps[gone - 1].name;
            // The key has the form p:SOURCE>TARGET. The source is looked up as a file first, then
            // the target if there is one. The search starts with the script of the step that added
            // the operation or, when it was waiting from the start, of the step that last changed
            // it.
            d.record = FindRecord(trip.records, trip.steps[(added ? added : gone) - 1].script,
                                  "f:" + k.substr(2, k.find('>') - 2));
            if (!d.record && k.find('>') + 1 < k.size()) {
                d.record = FindRecord(trip.records, trip.steps[(added ? added : gone) - 1].script,
                                      "f:" + k.substr(k.find('>') + 1));
            }
            diffs.push_back(d);
            continue;
        }
        if (before && after && before->state == after->state) {
            continue;  // changed on the way and restored
        }
        // The first and the last state differ here, so some step changed the item and step is at
        // least 1.
        const size_t step = lastChange(k, trip.views.size() - 1);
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
            const bool named = uninstallNames(k);
            switch (any.kind) {
                case Kind::kDirectory:
                    // k.size() - 2 is the length without "d:". For d:c:\program files that is 16:
                    // with the destination c:\program files\zor the first 16 characters agree and
                    // the one at index 16 is a backslash, so the directory lies above it. The
                    // backslash test keeps c:\prog from passing.
                    d.note = destFolded.compare(0, k.size() - 2, k, 2) == 0 &&
                                     destFolded.size() > k.size() - 2 &&
                                     destFolded[k.size() - 2] == '\\'
                                 ? "a directory the install created above the destination "
                                   "directory"
                                 : "a directory the uninstall leaves";
                    break;
                case Kind::kFile:
                    d.note = named ? "named by the uninstall, still there"
                                   : "a file the uninstall does not name";
                    break;
                case Kind::kValue:
                    d.note = named ? "named by the uninstall, still there"
                                   : "a value the uninstall does not name";
                    break;
                case Kind::kKey:
                    d.note = named ? "named by the uninstall, still there"
                                   : "a key the uninstall does not name";
                    break;
                case Kind::kService:
                    // after is not null here: before is null, and an item missing at both ends was
                    // skipped above unless it was a pending one.
                    d.note = after->state.find("marked for deletion") != std::string::npos
                                 ? "a service not deleted (marked for deletion)"
                                 : "a service not deleted";
                    break;
                case Kind::kPending:
                    break;
            }
        }
        // Overrides the class and note chosen above. The patterns are tried on the shown text, not
        // on the folded key, and the first that matches gives the note. Pending operations have
        // left the loop before this and keep their class.
        if (expected.count(k)) {
            d.cls = Class::kExpected;
            d.note = k[0] == 'f' ? "the engine's own log"
                                 : "the destination directory that holds the engine's log";
        } else {
            for (const std::string& pattern : allow) {
                if (MatchesPattern(pattern, d.item)) {
                    d.cls = Class::kExpected;
                    d.note = "allowed by --allow " + pattern;
                    break;
                }
            }
        }
        diffs.push_back(d);
    }
    // Within a class the folded key decides, so its prefix letter keeps items of one kind
    // together.
    std::stable_sort(diffs.begin(), diffs.end(), [](const Difference& a, const Difference& b) {
        return a.cls != b.cls ? a.cls < b.cls : a.key < b.key;
    });
    return diffs;
}

// counts holds the number of differences in the order of Class. A record's section and text are
// still as read from the script and are converted here, while item was converted by Shown.
void PrintJson(const Trip& trip, const std::vector<Difference>& diffs, const size_t counts[4],
               const std::string& verdict, int code) {
    std::ostringstream j;
    j << "{\n  \"script\": " << JsonText(trip.script) << ",\n  \"dest\": " << JsonText(trip.dest)
      << ",\n  \"machine\": " << JsonText(trip.origin) << ",\n  \"trip.steps\": [";
    for (size_t i = 0; i < trip.steps.size(); ++i) {
        // The separator goes before each entry but the first, since JSON allows no comma after the
        // last one.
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
            // diffs is gone through again for each class that has differences, so the order within
            // a class stays the sorted one.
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

}  // namespace

// Runs the steps in order on the copy. Each entry added to steps is followed by a take(), so views
// keeps one entry more than steps, and Classify relies on that. A refusal or an error in opening
// or saving the copy ends the trip without a report. A step that the engine reports as failed does
// not: the later steps still run and the differences are printed.
int RunRoundtrip(const Options& o, const RoundtripOptions& t) {
    // Everything that can be judged is judged before a copy is made.
    std::string error;
    uint32_t flags = 0;
    unsigned char key[16];
    std::vector<std::pair<std::string, std::string>> defineList;
    // flags and key are not used again here; parsing them lets a bad value be refused before the
    // copy is made.
    if (!ParseFlags(o, &flags, &error) || !ParseKey(o.key, key, &error) ||
        !ParseDefines(o.defines, &defineList, &error)) {
        return Refuse(error);
    }
    const OsPreset* preset = nullptr;
    if (!t.osName.empty() && (preset = FindOsPreset(t.osName)) == nullptr) {
        return Refuse("unknown system \"" + t.osName + "\" for --os");
    }
    std::error_code ec;
    auto folderThere = [&](const std::string& what, const std::string& path) {
        if (!fs::is_directory(path, ec)) {
            error = what + " " + path + " does not exist";
            return false;
        }
        return true;
    };
    auto scriptThere = [&](const std::string& what, const std::string& path) {
        if (!fs::is_regular_file(path, ec) || !std::ifstream(path)) {
            error = what + " " + path + " does not exist or cannot be read";
            return false;
        }
        return true;
    };
    if (t.dest.empty()) {
        return Refuse("the installation folder is empty");
    }
    if (!t.upgradeScript.empty() && t.upgradeSource.empty()) {
        return Refuse("--upgrade-script needs --upgrade SOURCE2");
    }
    // Evaluation stops at the first test that fails, so error holds the message of that one.
    if (!folderThere("the source folder", t.source) || !scriptThere("the script", t.script) ||
        (!t.upgradeSource.empty() &&
         !folderThere("the upgrade's source folder", t.upgradeSource)) ||
        (!t.upgradeScript.empty() && !scriptThere("the upgrade's script", t.upgradeScript))) {
        return Refuse(error);
    }
    for (const std::string& pattern : t.allow) {
        if (pattern.empty()) {
            return Refuse("--allow needs a path or a key");
        }
    }
    Engine engine;
    if (!LoadEngine(&engine, &error)) {
        std::cerr << "zorsetup: " << error << "\n";
        return kExitFailed;
    }

    // The throw-away copy: of the user's machine, or a new one (of --os, or
    // the default system when there is no machine yet).
    const ScratchFolder scratch("zorsetup-roundtrip");
    if (scratch.path().empty()) {
        return Refuse("cannot make a scratch folder");
    }
    const fs::path copy = scratch.path() / "machine";
    std::string origin;
    // A system given with --os wins over an existing machine: o.machine is then not looked at.
    if (preset == nullptr && MachineSession::Exists(o.machine)) {
        int code = kExitRefused;
        if (!MachineSession::Copy(o.machine, copy, o.waitSeconds, &error, &code)) {
            return RefuseOpening(error, code);
        }
        origin = "a copy of the machine " + o.machine;
    } else {
        // A path that exists without being a machine is refused, so that a mistyped folder does
        // not end in a trip on a new default machine.
        if (preset == nullptr && fs::exists(o.machine, ec)) {
            return Refuse("cannot copy the machine " + o.machine + ": it is not a machine folder");
        }
        // The result is dereferenced at once, so kDefaultOs has to name an entry of kOsPresets.
        preset = preset ? preset : FindOsPreset(kDefaultOs);
        if (!MachineSession::Create(copy, *preset, &error)) {
            return Refuse(error);
        }
        origin = std::string("a new machine (") + preset->name + ")";
    }

    std::string systemDir, windowsDir;
    std::vector<MachineView> views;  // views[i]: after step i-1; views[0] the first machine
    // Opens the copy afresh, so that the view shows what was saved there. It also sets systemDir
    // and windowsDir, which ReadRecords needs, so the first call has to come before the scripts
    // are read.
    auto take = [&]() -> bool {
        std::unique_ptr<MachineSession> s = MachineSession::Open(copy, &error);
        if (!s) {
            return false;
        }
        systemDir = s->machine().systemDirectory;
        windowsDir = s->machine().windowsDirectory;
        views.push_back(ViewMachine(*s));
        return true;
    };
    if (!take()) {
        return Refuse(error);
    }

    // The scripts, by step: install, upgrade (its own or the install's),
    // uninstall (the upgrade's when it has one).
    std::map<std::string, std::string> defines;
    for (const auto& [name, value] : defineList) {
        // A name given twice keeps its last value. The folded name is what TargetOf looks up.
        defines[ToLower(name)] = value;
    }
    std::vector<std::string> scriptPaths{t.script};
    if (!t.upgradeScript.empty()) {
        scriptPaths.push_back(t.upgradeScript);
    }
    std::vector<std::vector<Record>> records;
    for (const std::string& path : scriptPaths) {
        records.push_back(ReadRecords(path, t.dest, systemDir, windowsDir, defines));
    }
    // 0 without an upgrade script, so that upgrade and uninstall use the install's script; 1 with
    // one.
    const size_t lastScript = scriptPaths.size() - 1;

    struct Plan {
        Operation operation;
        std::string name, source, script;
        size_t scriptIndex;
    };
    std::vector<Plan> plans{{Operation::kInstall, "install", t.source, t.script, 0}};
    if (!t.upgradeSource.empty()) {
        plans.push_back(
            {Operation::kUpgrade, "upgrade", t.upgradeSource, scriptPaths[lastScript], lastScript});
    }
    plans.push_back({Operation::kUninstall, "uninstall", "", scriptPaths[lastScript], lastScript});

    std::vector<StepRun> steps;
    std::vector<std::string> logs;
    bool failed = false;
    for (const Plan& p : plans) {
        // The holds are saved into the copy because the uninstall opens it anew below. t.hold is
        // not empty here, so the loop has tested s for null before Save is called on it.
        if (p.operation == Operation::kUninstall && !t.hold.empty()) {
            // The product's programs are running when the user uninstalls.
            std::unique_ptr<MachineSession> s = MachineSession::Open(copy, &error);
            for (const std::string& path : t.hold) {
                if (!s || s->machine().HoldOpen(path, os::kFileShareRead) == 0) {
                    return Refuse("cannot hold " + path +
                                  " before the uninstall: no such file on the machine");
                }
            }
            if (!s->Save(&error)) {
                return Refuse(error);
            }
        }
        std::unique_ptr<Target> target = OpenTarget(copy.string(), false, &error);
        if (!target) {
            return Refuse(error);
        }
        target->Quiet();
        RunReport report;
        Progress progress(stdout, Progress::Style::kQuiet);
        if (!Execute(o, engine, p.operation, p.source, t.dest, p.script, *target, progress, &report,
                     &error)) {
            return Refuse(error);
        }
        const Outcome outcome = DecodeResult(report.returned, report.result);
        if (outcome.exitCode == kExitRefused) {
            return Refuse("the engine " + outcome.summary + " (" + p.name + ")");
        }
        if (!target->Keep(&error)) {
            std::cerr << "zorsetup: " << error << "\n";
            return kExitFailed;
        }
        target.reset();
        if (!report.logPath.empty()) {
            logs.push_back(report.logPath);
        }
        // Stays set once a step has failed, whatever the later steps give.
        failed = failed || outcome.exitCode == kExitFailed;
        steps.push_back({p.name, outcome.summary, outcome.exitCode, p.scriptIndex});
        if (!take()) {
            return Refuse(error);
        }
        // DecodeResult gives this code for a success with the restart bit, not for an error, so a
        // failed step gets no restart. The step was viewed before this and the restart is viewed
        // after it, which keeps their changes apart.
        if (outcome.exitCode == kExitRestartNeeded) {
            std::unique_ptr<MachineSession> s = MachineSession::Open(copy, &error);
            if (!s) {
                return Refuse(error);
            }
            // Counted before Restart works on the list. It holds pairs of source and target, so 4
            // strings are 2 operations.
            const size_t pending = s->machine().PendingFileRenames().size() / 2;
            s->machine().Restart();
            if (!s->Save(&error)) {
                return Refuse(error);
            }
            s.reset();
            // The restart takes the script index of the step before it, so that FindRecord looks
            // first in the script that led to it.
            steps.push_back({"restart after " + p.name,
                             std::to_string(pending) + " pending operation(s) carried out",
                             kExitSuccess, p.scriptIndex});
            if (!take()) {
                return Refuse(error);
            }
        }
    }

    // The initialisers have to follow the order of Trip's members. The moved vectors are not used
    // again under their old names.
    const Trip trip{t.script,           t.dest,         origin, std::move(steps), std::move(views),
                    std::move(records), std::move(logs)};
    const std::vector<Difference> diffs = Classify(trip, t.allow);
    size_t counts[4] = {};
    for (const Difference& d : diffs) {
        ++counts[static_cast<int>(d.cls)];
    }
    // Pending and expected items do not count: {0, 0, 2, 1} still ends in success, {0, 1, 0, 0} in
    // kExitLeftovers. A failed step outweighs both.
    const bool leftovers = counts[0] + counts[1] > 0;
    const int code = failed ? kExitFailed : leftovers ? kExitLeftovers : kExitSuccess;
    const std::string verdict = failed      ? "a step failed"
                                : leftovers ? "something was removed or left behind"
                                            : "nothing removed or left behind";

    if (t.json) {
        PrintJson(trip, diffs, counts, verdict, code);
    } else {
        PrintText(trip, diffs, counts, verdict);
    }
    return code;
}

}  // namespace zor::setup
