/*
 * Foretells what an install would make of a setup script, without installing, and lists the
 * problems by line. CheckScript sets the run state and the variables that the parsers read, then a
 * Checker walks the lists and sections; file, registry and service sections are each parsed by the
 * script reader and then judged. What needs the whole script, such as repeats, dependencies and
 * misspelt section names, waits until the walk is over. The run state, its log and the variables
 * belong to the process, so a check must not run beside an install or another check.
 */
#include "zorsetup/check.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "base/runstate.h"
#include "base/section_text.h"
#include "files/full_path.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/text_case.h"
#include "platform/text_code.h"
#include "script/counting.h"
#include "script/section_names.h"
#include "vars/expand.h"
#include "vars/variables.h"
#include "zorsetup/json_text.h"
#include "zorsetup/progress.h"
#include "zorsetup/report.h"
#include "zorsetup/script_reader.h"

namespace zor::setup {

namespace {

// Names for Report's error argument. An error stands for a script that cannot be read or a step
// that fails; a warning for a run that goes on with something cut, skipped or doubled.
constexpr bool kError = true;
constexpr bool kWarning = false;

// Problem texts are UTF-8 while the script's bytes are taken as Windows-1252, hence the conversion
// before quoting.
std::string Quoted(const std::string& s) {
    return "\"" + Cp1252ToUtf8(s) + "\"";
}

// Collects what the parsers log while they read, for the reason of a
// refusal.
class CapturedLog : public os::ITextFile {
  public:
    // Keeps only the pointer: the string must live until the run's LogFile is reset or replaced.
    explicit CapturedLog(std::string* text) : text_(text) {}
    bool Write(const char* data, size_t size) override {
        text_->append(data, size);
        return true;
    }

  private:
    std::string* text_;
};

// The last line the parsers logged, without its time and level marks.
std::string LastLogLine(const std::string& log) {
    std::string last;
    size_t start = 0;
    // The "<=" lets a last line without a newline through; start then becomes size + 1 and the
    // loop ends.
    while (start <= log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        std::string line = log.substr(start, end - start);
        // Cuts 15 characters when brackets stand at positions 0 and 13: the bracketed part and the
        // one character after it.
        if (line.size() > 15 && line[0] == '[' && line[13] == ']') {
            line = line.substr(15);
        }
        // A line made of marks alone becomes empty here, and the test below keeps it from
        // replacing the last line with a text.
        const size_t text = line.find_first_not_of("\t+*-\xB7");
        line = text == std::string::npos ? std::string() : std::string(Trim(line.substr(text)));
        if (!line.empty()) {
            last = line;
        }
        start = end + 1;
    }
    return Cp1252ToUtf8(last);
}

// Used by Explain to tell an unknown key from a bad value. A key added to the parser has to be
// added here too, or a malformed value of it would be reported as an unknown key.
const char* kServiceKeys[] = {"Start",
                              "ErrorControl",
                              "Type",
                              "DependOnService",
                              "DisplayName",
                              "ObjectName",
                              "Group",
                              "DependOnGroup",
                              "ImagePath",
                              "StartJustAfterService",
                              "StartJustBeforeService",
                              "CustomInstaller"};

// Why a %name% at the start of a value (or just inside a leading quote)
// does not expand, or empty when it does or there is none.
std::string WhyNoExpansion(const std::string& value) {
    std::string text = value;
    if (text.size() >= 2 && text[0] == '"' && text[1] == '%') {
        const size_t close = text.find('"', 2);
        if (close == std::string::npos) {
            return "the closing double quote of " + Quoted(value) + " is missing";
        }
        if (close == 2) {
            return Quoted(value) + " holds nothing but \"%\" between its quotes";
        }
        // From here on only the part between the quotes is judged; arguments after the closing
        // quote play no part.
        text = text.substr(1, close - 1);
    }
    if (text.empty() || text[0] != '%') {
        return std::string();
    }
    const size_t close = text.find('%', 1);
    if (close == std::string::npos) {
        return Quoted(value) + " has no closing \"%\"";
    }
    if (close == 1) {
        return Quoted(value) + " begins with \"%%\", an empty variable name";
    }
    char directory[kExpandBufferSize];
    char fileName[kExpandBufferSize];
    // Runs the real expansion for its answer alone; the two outputs are not used.
    if (text.size() >= kExpandBufferSize || !ExpandScriptPath(text.c_str(), directory, fileName)) {
        const std::string name = text.substr(1, close - 1);
        char resolved[kExpandBufferSize];
        // Resolving the name by itself tells the two causes apart: if this fails too the name is
        // at fault, otherwise the expanded text is too long.
        if (!ResolveSetupVariable(name.c_str(), resolved)) {
            return "%" + Cp1252ToUtf8(name) + "% names no variable (define it with --define " +
                   Cp1252ToUtf8(name) + "=...)";
        }
        return Quoted(value) + " is longer than the 260 characters of a path (once expanded)";
    }
    return std::string();
}

// Why a parser refuses a line, when it does not log it itself.
std::string Explain(int32_t kind, const std::string& line, bool keyAbove, int fieldsAbove) {
    // The caller knows already that the line was refused. The tests run from the shape of the line
    // to its contents and the first that applies gives the reason, so their order decides what the
    // user reads.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return "the line has no \"=\"";
    }
    if (kind != kFileKind && line.find('=', eq + 1) != std::string::npos) {
        return "the line holds a second \"=\"";
    }
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (kind == kServiceKind) {
        if (std::none_of(std::begin(kServiceKeys), std::end(kServiceKeys),
                         [&name](const char* key) { return name == key; })) {
            return Quoted(name) + " is not a service key (keys are case-sensitive)";
        }
        const std::string why = WhyNoExpansion(value);
        return why.empty() ? "the value of " + name + " is malformed" : why;
    }
    if (kind == kRegistryKind) {
        if (name == "KEY") {
            return std::string();
        }
        if (!keyAbove) {
            return "a value line before the first KEY= line of its section";
        }
        // fieldsAbove counts the value lines since the last KEY= line, so 20 of them above make
        // this one the 21st.
        if (fieldsAbove >= 20) {
            return "a key holds at most 20 values, this is the 21st";
        }
        // Both "@" are needed, and the first must come after the "=". In NAME=@REG_SZ@text the "="
        // is at 4 and the signs are at 5 and 12. Without a first "@" at2 is npos as well, so one
        // test covers both cases.
        const size_t at1 = line.find('@');
        const size_t at2 = at1 == std::string::npos ? at1 : line.find('@', at1 + 1);
        if (at2 == std::string::npos || at1 < eq) {
            return "a value line reads NAME=@TYPE@TEXT";
        }
        return WhyNoExpansion(line.substr(at2 + 1));
    }
    if (line.find('=', eq + 1) != std::string::npos) {
        return "the line holds a second \"=\"";
    }
    if (name.empty() || value.empty()) {
        return "a file line reads SOURCE=DEST, both given";
    }
    for (const std::string& side : {name, value}) {
        const std::string why = WhyNoExpansion(side);
        if (!why.empty()) {
            return why;
        }
        if (side.size() > 260) {
            return "a path of a file line keeps at most 260 characters, this one has " +
                   std::to_string(side.size());
        }
    }
    return "a path is longer than 260 characters once joined to its folder";
}

// The types the engine writes; any other makes the key fail at install.
bool IsWrittenType(const std::string& type) {
    // Compared exactly, so a type in lower case counts as not written.
    static const char* kTypes[] = {"REG_BINARY",    "REG_DWORD",    "REG_DWORD_LITTLE_ENDIAN",
                                   "REG_EXPAND_SZ", "REG_MULTI_SZ", "REG_SZ"};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&type](const char* t) { return type == t; });
}

bool IsRootName(const std::string& path) {
    static const char* kRoots[] = {
        "HKEY_CLASSES_ROOT",  "HKEY_CURRENT_CONFIG",   "HKEY_CURRENT_USER", "HKEY_DYN_DATA",
        "HKEY_LOCAL_MACHINE", "HKEY_PERFORMANCE_DATA", "HKEY_USERS"};
    const size_t slash = path.find('\\');
    const std::string root = path.substr(0, slash);
    // Needs a full root name, a backslash and at least one character after it: "HKEY_USERS\x"
    // passes, "HKEY_USERS" and "HKEY_USERS\" do not.
    return slash != std::string::npos && slash + 1 < path.size() &&
           std::any_of(std::begin(kRoots), std::end(kRoots),
                       [&root](const char* r) { return root == r; });
}

// What a REG_DWORD text is written as, when that is not what it says.
std::string DwordProblem(const std::string& text) {
    // Reads the text the way atoi does: white space, one sign, then digits up to the first other
    // character.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const size_t digits = i;
    // Two counters run side by side: n shows whether the number exceeds 32 bits, low wraps round
    // as the written value does. For "4294967297" over becomes true and low ends as 1, so the text
    // reports 0x00000001 (1).
    uint64_t n = 0;
    bool over = false;
    uint32_t low = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + static_cast<uint64_t>(text[i] - '0');
        low = low * 10u + static_cast<uint32_t>(text[i] - '0');
        over = over || n > 0xFFFFFFFFull;
        // Holding n at a fixed value above the limit keeps it from overflowing 64 bits, however
        // many digits follow; over stays set.
        n = over ? 0xFFFFFFFFFull : n;
    }
    if (negative) {
        // Negation modulo 2^32: "-1" becomes 0xFFFFFFFF. A minus sign alone is not reported.
        low = 0u - low;
    }
    char written[40];
    std::snprintf(written, sizeof written, "0x%08" PRIX32 " (%" PRIu32 ")", low, low);
    if (i == digits) {
        return Quoted(text) + " is not a decimal number: the value is written as 0";
    }
    // "12abc" ends here with 12. This comes before the overflow test, so a text with both troubles
    // is reported for its trailing characters.
    if (i < text.size()) {
        return Quoted(text) + " is not a decimal number: the value is written as " +
               std::to_string(low) + ", from its leading digits";
    }
    if (over) {
        return Cp1252ToUtf8(text) + " does not fit in 32 bits: the value is written as " + written;
    }
    return std::string();
}

// Valid UTF-8 with at least one character beyond ASCII.
bool IsUtf8Beyond7Bit(const std::string& line) {
    bool beyond = false;
    for (size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        // The lead byte gives the number of bytes that must follow; -1 marks a byte that cannot
        // begin a character.
        const int more = c < 0x80             ? 0
                         : (c & 0xE0) == 0xC0 ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : -1;
        // The lead bytes C0 and C1 could only spell ASCII characters in two bytes, which UTF-8
        // forbids.
        if (more < 0 || (more > 0 && c < 0xC2)) {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            // A sequence cut off by the end of the line is refused as well. This is how most
            // accented Windows-1252 text is told apart: its single high byte is usually followed
            // by an ASCII letter, not by a continuation byte.
            if (i + static_cast<size_t>(k) >= line.size() ||
                (static_cast<unsigned char>(line[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) {
                return false;
            }
        }
        beyond = beyond || more > 0;
        i += static_cast<size_t>(more) + 1;
    }
    // Plain ASCII is valid UTF-8 too but gives false, since both encodings read it alike.
    return beyond;
}

// The word around the first character beyond ASCII.
std::string WordBeyond7Bit(const std::string& line) {
    // The stops are all ASCII, so a multi-byte character is never split. The line must hold a
    // character beyond ASCII, which CheckText makes sure of by calling IsUtf8Beyond7Bit first.
    const char* kStops = "=@\\%\";,: \t";
    size_t at = 0;
    while (at < line.size() && static_cast<unsigned char>(line[at]) < 0x80) {
        ++at;
    }
    size_t from = line.find_last_of(kStops, at);
    from = from == std::string::npos ? 0 : from + 1;
    size_t to = line.find_first_of(kStops, at);
    to = to == std::string::npos ? line.size() : to;
    return line.substr(from, to - from);
}

// Counts the insertions, deletions and replacements that turn a into b, ignoring ASCII case;
// "PLUGN" and "PLUGIN" are 1 apart. A single row is enough: before row[j] is overwritten, up saves
// the value of the row above, which serves as diagonal for the next j.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]) ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Every suffix of every system.
const char* kAllSuffixes[] = {"NT",  "9X", "32", "64",   "95",     "98",      "ME",
                              "NT4", "2K", "XP", "XP64", "W2K364", "VISTA64", "COMMON"};

// The visitor of one walk over one script. Its members gather across the callbacks, so a checker
// is used for one Run, and the input must outlive it because only a reference is kept.
class Checker : public ScriptVisitor {
  public:
    explicit Checker(const CheckInput& in) : in_(in), reader_(in.scriptPath, in.scriptText) {}

    std::vector<Problem> Run();

    void ListRefused(const ScriptSection& list, bool plugins) override;
    void Component(const ScriptSection& list, size_t entry, const ScriptComponent& c) override;
    void RecordSection(const ScriptSection& s, int32_t kind, bool installs,
                       const ScriptComponent* owner) override;

  private:
    // One service the install creates, in order.
    struct Created {
        std::string name, display, section;
        int line;
    };
    // A manager or plug-in enabled again, reported once its sections were
    // walked again.
    struct Repeat {
        std::string list, name;
        int line, first;
        bool serviceAgain = false;  // a service of it is created a second time
    };
    const SectionIndex& index() const { return reader_.index(); }
    int LineOf(const ScriptSection& s, size_t i) const { return index().LineOf(s.name, i); }
    int HeaderOf(const std::string& name) const { return index().Header(name); }
    void Report(const std::string& section, int line, bool error, const std::string& text) {
        problems_.push_back({line, section, text, error});
    }
    std::vector<NameValueEntry> ReadList(const std::string& name) const;
    bool HasRecords(const std::string& prefix) const;
    void CheckFiles(const ScriptSection& s, bool installs);
    void CheckServiceSection(const ScriptSection& s);
    void CheckService(const ScriptSection& s, const ServiceData& r);
    void CheckKeys(const ScriptSection& s, bool installs);
    // Whether a component was enabled before; a repeat is noted.
    bool ListedBefore(const ScriptSection& list, size_t entry, const ScriptComponent& c);
    void CheckRepeats();
    void CheckDependencies();
    void CheckSectionNames();
    void CheckText();

    const CheckInput& in_;
    ScriptReader reader_;
    std::vector<Problem> problems_;
    std::map<std::string, std::pair<std::string, int>> destinations_;  // by folded path
    std::map<std::string, int> listed_;  // folded prefixes enabled, with the list line
    std::set<std::string> checked_;      // folded sections checked
    std::vector<Repeat> repeats_;
    // Points into repeats_, so it holds only until the next push_back. Component sets it anew
    // right after ListedBefore has added an entry.
    Repeat* repeat_ = nullptr;  // the repeat whose sections the walk is in
    // Set by a manager listed again and cleared by the next manager; in between, plug-ins are
    // passed over.
    bool inRepeatedManager_ = false;
    // Filled in the order of the walk, so each new service is compared with those before it.
    std::vector<Created> created_;
    // DependOnService values: the service's name, the line, the section.
    std::vector<std::pair<std::string, std::pair<int, std::string>>> dependencies_;
};

std::vector<NameValueEntry> Checker::ReadList(const std::string& name) const {
    std::vector<NameValueEntry> entries;
    reader_.ReadList(reader_.Read(name), &entries);
    return entries;
}

// Points out the lines behind a refused list. A bad plug-in list is an error because it makes the
// whole script unreadable; a bad manager list merely leaves its managers unread.
void Checker::ListRefused(const ScriptSection& list, bool plugins) {
    for (size_t i = 0; i < list.lines.size(); ++i) {
        if (SoleEquals(list.lines[i]) == std::string::npos) {
            if (plugins) {
                Report(list.name, LineOf(list, i), kError,
                       "not a name=value line: the engine cannot read the script (-10)");
            } else {
                Report(list.name, LineOf(list, i), kWarning,
                       "not a name=value line: the engine reads no manager of this list");
            }
        }
    }
}

bool Checker::HasRecords(const std::string& prefix) const {
    // Tries the suffixes that SectionSuffixes() gives, not all those of kAllSuffixes. A section
    // without lines counts as absent, and an empty section name is skipped.
    for (const std::string& suffix : SectionSuffixes()) {
        const std::string name = SectionName(prefix, suffix);
        if (!name.empty() && !reader_.Read(name).lines.empty()) {
            return true;
        }
    }
    return false;
}

bool Checker::ListedBefore(const ScriptSection& list, size_t entry, const ScriptComponent& c) {
    const int line = LineOf(list, entry);
    const auto files = listed_.find(ToLower(c.filePrefix));
    const auto services = listed_.find(ToLower(c.servicePrefix));
    // A match on either prefix makes a repeat, so two entries that share only their service
    // sections are caught too.
    if (files == listed_.end() && services == listed_.end()) {
        listed_[ToLower(c.filePrefix)] = line;
        listed_[ToLower(c.servicePrefix)] = line;
        return false;
    }
    const int first = services != listed_.end() ? services->second : files->second;
    // emplace leaves an existing entry alone: a third listing still cites the first line, while a
    // prefix that is new gets this one.
    listed_.emplace(ToLower(c.filePrefix), line);
    listed_.emplace(ToLower(c.servicePrefix), line);
    repeats_.push_back({list.name, c.name, line, first});
    return true;
}

void Checker::Component(const ScriptSection& list, size_t entry, const ScriptComponent& c) {
    // A manager closes whatever repeat the entries before it had opened.
    if (c.isManager) {
        inRepeatedManager_ = false;
        repeat_ = nullptr;
    } else if (inRepeatedManager_) {
        // A plug-in of a manager enabled again: told with the manager.
        return;
    }
    if (ListedBefore(list, entry, c)) {
        repeat_ = &repeats_.back();
        inRepeatedManager_ = c.isManager;
        // Leaves before the checks below, whose findings were already reported at the first
        // listing.
        return;
    }
    if (!c.isManager) {
        // A plug-in listed for the first time ends the repeat of the plug-in before it, so that
        // its own sections are not counted against that one.
        repeat_ = nullptr;
    }
    const int line = LineOf(list, entry);
    const std::string& text = list.lines[entry];
    // The position of "=" is the length of the name: 254 passes, 255 is reported.
    if (text.find('=') > 254) {
        Report(list.name, line, kWarning,
               "a list's names keep at most 254 characters: this one is cut");
    }
    if (c.isManager) {
        // One of the three is enough, since a manager may consist of nothing but a plug-in list.
        if (!HasRecords(c.filePrefix) && !HasRecords(c.servicePrefix) &&
            !index().Has(c.pluginList)) {
            Report(list.name, line, kWarning,
                   "manager " + Cp1252ToUtf8(c.name) + " has no section for this system (" +
                       c.filePrefix + "*, " + c.servicePrefix + "*, " + c.pluginList + ")");
        }
    } else if (!HasRecords(c.filePrefix) && !HasRecords(c.servicePrefix)) {
        Report(list.name, line, kWarning,
               "plug-in " + Cp1252ToUtf8(c.name) + " has no section for this system (" +
                   c.filePrefix + "*, " + c.servicePrefix + "*)");
    }
}

void Checker::RecordSection(const ScriptSection& s, int32_t kind, bool installs,
                            const ScriptComponent* owner) {
    kind = ScriptReader::ParsedKind(kind);
    // Each section is judged once, however often the walk reaches it. A second pass would compare
    // its services and destinations with their own earlier entries and report them as duplicates.
    if (!checked_.insert(ToLower(s.name)).second) {
        // Read again: a service of it is created again.
        if (owner != nullptr && repeat_ != nullptr && kind == kServiceKind) {
            repeat_->serviceAgain = true;
        }
        return;
    }
    if (kind == kFileKind) {
        CheckFiles(s, installs);
    } else if (kind == kRegistryKind) {
        CheckKeys(s, installs);
    } else {
        CheckServiceSection(s);
    }
}

void Checker::CheckRepeats() {
    // Has to follow the walk: serviceAgain is set only when the sections of the repeated component
    // come up, after Component has noted the repeat.
    for (const Repeat& r : repeats_) {
        const std::string name = Cp1252ToUtf8(r.name);
        if (r.serviceAgain) {
            Report(r.list, r.line, kError,
                   name + " is listed again (first on line " + std::to_string(r.first) +
                       "): a service of it is created twice, and the second creation fails (-8)");
        } else {
            Report(r.list, r.line, kWarning,
                   name + " is listed again (first on line " + std::to_string(r.first) +
                       "): its records are read twice");
        }
    }
}

void Checker::CheckServiceSection(const ScriptSection& s) {
    size_t images = 0;
    for (const std::string& line : s.lines) {
        images += line.compare(0, 10, "ImagePath=") == 0 ? 1 : 0;
    }
    // Settled before parsing, so that a refusal below can be put down to a single line.
    if (images != 1) {
        Report(s.name, HeaderOf(s.name), kError,
               "a service section needs exactly one ImagePath line, this one has " +
                   std::to_string(images) + ": the engine cannot read the script (-10)");
        return;
    }
    std::string log;
    // Sends the parser's messages into memory instead of the run's log. The capture points to a
    // local string, so it has to be reset on each way out.
    zor::Run().LogFile = std::make_unique<CapturedLog>(&log);
    std::vector<ScriptRecord> records;
    if (reader_.Parse(s, kServiceKind, &records) < 0 || records.size() != 1) {
        // The shortest run of lines the parser refuses ends at the culprit.
        for (size_t n = 1; n <= s.lines.size(); ++n) {
            std::vector<ScriptRecord> part;
            // The run one line shorter was accepted, so the first n that is refused makes line n -
            // 1, counted from 0, the culprit.
            if (reader_.Parse(s, kServiceKind, 0, n, &part) < 0) {
                Report(s.name, LineOf(s, n - 1), kError,
                       Explain(kServiceKind, s.lines[n - 1], false, 0) +
                           ": the engine cannot read the script (-10)");
                break;
            }
        }
        zor::Run().LogFile.reset();
        return;
    }
    zor::Run().LogFile.reset();
    CheckService(s, std::get<ServiceData>(records.front().data));
}

// Works in two passes. The first obtains a record for each line, from one parse of the whole
// section or, when that is refused, from a parse of each line by itself; the second judges the
// lines that were not refused. records and refused share the index of s.lines.
void Checker::CheckFiles(const ScriptSection& s, bool installs) {
    std::string log;
    zor::Run().LogFile = std::make_unique<CapturedLog>(&log);
    // The section as the engine parses it: one record per line.
    std::vector<FileData> records(s.lines.size(), FileData{});
    std::vector<bool> refused(s.lines.size(), false);
    std::vector<ScriptRecord> parsed;
    if (reader_.Parse(s, kFileKind, &parsed) < 0) {
        // Each line refused on its own (after a CustomServiceName line, as
        // the engine reads it there), or the count of "=" that does not
        // match the lines'. The other lines are judged still.
        bool any = false;
        std::string custom;  // once a line names the service, the lines below are read after it
        for (size_t i = 0; i < s.lines.size(); ++i) {
            ScriptSection one;
            one.name = s.name;
            if (!custom.empty()) {
                one.lines.push_back(custom);
            }
            one.lines.push_back(s.lines[i]);
            std::vector<ScriptRecord> pair;
            // Emptied for each line, so that LastLogLine cannot pick up the reason of an earlier
            // one.
            log.clear();
            if (reader_.Parse(one, kFileKind, &pair) < 0 || pair.empty()) {
                std::string why = LastLogLine(log);
                if (why.empty()) {
                    why = Explain(kFileKind, s.lines[i], false, 0);
                }
                Report(s.name, LineOf(s, i), kError,
                       why + ": the engine cannot read the script (-10)");
                refused[i] = any = true;
                continue;
            }
            // The last record is the line's own; with a CustomServiceName line put in front, the
            // first one belongs to that.
            records[i] = std::get<FileData>(pair.back().data);
            if (custom.empty() && std::get<FileData>(pair[0].data).HasCustomServiceName) {
                // The lines below only have to stand under such a line, so a fixed one does for
                // all of them.
                custom = "CustomServiceName=x";
            }
        }
        if (!any) {
            Report(s.name, LineOf(s, s.lines.size() - 1), kError,
                   "the lines of this section hold another number of \"=\" than lines: the "
                   "engine cannot read the script (-10)");
            zor::Run().LogFile.reset();
            return;
        }
    }
    zor::Run().LogFile.reset();
    // Bounded by both sizes, because a parse need not give exactly as many records as there are
    // lines.
    for (size_t i = 0; i < parsed.size() && i < records.size(); ++i) {
        records[i] = std::get<FileData>(parsed[i].data);
    }
    bool customName = false;
    for (size_t i = 0; i < s.lines.size(); ++i) {
        const FileData& f = records[i];
        const int line = LineOf(s, i);
        if (refused[i]) {
            continue;
        }
        // Such a line is not installed, so it gets this warning and none of the checks on paths
        // and sources.
        if (customName) {
            Report(s.name, line, kWarning,
                   "a line after the CustomServiceName line of its section is not installed");
            continue;
        }
        if (f.HasCustomServiceName) {
            customName = true;
            continue;
        }
        // A line without "=" balanced by one with two: the engine takes the
        // records from the parts between the "=".
        const auto equals = std::count(s.lines[i].begin(), s.lines[i].end(), '=');
        if (equals == 0 && installs) {
            Report(s.name, line, kError,
                   "a file line without \"=\" (balanced by a line with two) gives a record "
                   "without a source: the install fails (-7)");
            continue;
        }
        if (equals > 1) {
            Report(s.name, line, kWarning,
                   "a file line with two \"=\" (balanced by a line without one): the engine "
                   "reads its source as the text between them");
        }
        // The remaining checks concern the copying of files, so other kinds of entry and sections
        // that do not install end here.
        if (f.EntryKind != FileEntry || !installs) {
            continue;
        }
        const std::string source = std::string(f.SourceDir) + f.SourceName;
        const std::string dest = std::string(f.DestDir) + f.DestName;
        char full[kFullPathSize];
        // full is only scratch space; what counts is whether JoinPath can fit each side.
        if (!JoinPath(full, f.SourceDir, f.SourceName) || !JoinPath(full, f.DestDir, f.DestName)) {
            Report(s.name, line, kError,
                   "a full path of this line is longer than 260 characters (" +
                       std::to_string(std::max(source.size(), dest.size())) +
                       "): the install fails (-7)");
            continue;
        }
        os::DWORD attributes = 0;
        // Without a source folder CheckScript lets the parsers expand to "A:\", where looking for
        // the files would say nothing about them.
        if (!in_.sourceDir.empty() &&
            os::Files().GetFileAttributesA(source.c_str(), &attributes) != os::kErrorSuccess) {
            Report(
                s.name, line, kError,
                "source file " + Cp1252ToUtf8(source) + " does not exist: the install fails (-7)");
        }
        // Keyed by the lower-case path, since Windows file names ignore case, and kept across
        // sections. emplace leaves the first entry in place, so each later duplicate cites the
        // first line.
        auto [it, added] = destinations_.emplace(ToLower(dest), std::make_pair(s.name, line));
        if (!added) {
            Report(s.name, line, kWarning,
                   "installs " + Cp1252ToUtf8(dest) + " as line " +
                       std::to_string(it->second.second) + " of [" + it->second.first +
                       "] does already");
        }
    }
}

// Applies the service manager's rules to the parsed record and goes back to the section's text for
// line numbers and for values as they were written. Most findings do not end the checks, so one
// service can bring several.
void Checker::CheckService(const ScriptSection& s, const ServiceData& r) {
    // The line of the key's last occurrence, or the section's header when the key is absent.
    auto lineOf = [&](const char* key) {
        int found = HeaderOf(s.name);
        for (size_t i = 0; i < s.lines.size(); ++i) {
            // The "=" belongs to the comparison, so "Start" does not match a
            // "StartJustAfterService=" line.
            if (s.lines[i].compare(0, std::strlen(key) + 1, std::string(key) + "=") == 0) {
                found = LineOf(s, i);
            }
        }
        return found;
    };
    auto valueOf = [&](const char* key) {
        std::string value;
        for (const std::string& line : s.lines) {
            if (line.compare(0, std::strlen(key) + 1, std::string(key) + "=") == 0) {
                value = line.substr(std::strlen(key) + 1);
            }
        }
        return value;
    };
    const std::string fails =
        ": the service manager refuses the service and the install fails (-8)";
    // The interactive bit is taken off for the Win32 types only: 272 is 16 + 256 and passes, while
    // 257 is neither a driver nor a Win32 type.
    const uint32_t base = r.Type & ~os::kServiceInteractiveProcess;
    const bool driver =
        r.Type == os::kServiceKernelDriver || r.Type == os::kServiceFileSystemDriver;
    const bool win32 = base == os::kServiceWin32OwnProcess || base == os::kServiceWin32ShareProcess;
    if (!driver && !win32) {
        Report(s.name, lineOf("Type"), kError,
               "Type=" + Cp1252ToUtf8(valueOf("Type")) +
                   " is not a service type (16 own process, 32 shared process, each + 256 to "
                   "interact with the desktop; 1 kernel driver, 2 file system driver)" +
                   fails);
    }
    // A Type that is no driver, valid or not, rules out 0 and 1, so a wrong Type can bring a
    // second problem here.
    if (r.Start > 4 || (!driver && r.Start < 2)) {
        Report(s.name, lineOf("Start"), kError,
               "Start=" + Cp1252ToUtf8(valueOf("Start")) +
                   " is not a start type (2 automatic, 3 on demand, 4 disabled; 0 and 1 for "
                   "drivers)" +
                   fails);
    }
    if (r.ErrorControl > 3) {
        Report(s.name, lineOf("ErrorControl"), kError,
               "ErrorControl=" + Cp1252ToUtf8(valueOf("ErrorControl")) +
                   " is not an error control (0 ignore, 1 normal, 2 severe, 3 critical)" + fails);
    }
    // A service with a custom installer is excused, since its module does the installing.
    if (r.UseCustomInstaller == 0 && r.ImagePath[0] == '\0') {
        Report(s.name, lineOf("ImagePath"), kError,
               "ImagePath does not begin with a variable (%InstallPath%...): the engine "
               "ignores it, and a service without its program" +
                   fails);
    }
    if (r.UseCustomInstaller != 0 && r.CustomInstallerPath[0] == '\0') {
        Report(s.name, lineOf("CustomInstaller"), kError,
               "CustomInstaller does not begin with a variable: the engine has no module for "
               "the service and the install fails (-8)");
    }
    if (r.StartOrderEnabled && r.Group[0] == '\0') {
        // A key that is absent gives the header, which lies above the section's lines, so the
        // larger number is the line of the key that is present.
        Report(s.name, std::max(lineOf("StartJustAfterService"), lineOf("StartJustBeforeService")),
               kError, "a place in the load order needs a Group" + fails);
    }
    const std::string name = r.SrvName;
    if (name.find_first_of("\\/") != std::string::npos) {
        Report(s.name, HeaderOf(s.name), kError, "a service name holds no \"\\\" or \"/\"" + fails);
    }
    // Longer texts than the record holds are cut.
    struct Field {
        const char* key;
        size_t keeps;
    };
    for (const Field& f : {Field{"DisplayName", 254}, Field{"ObjectName", 99}, Field{"Group", 99},
                           Field{"StartJustAfterService", 99}, Field{"StartJustBeforeService", 99},
                           Field{"DependOnService", 98}, Field{"DependOnGroup", 98}}) {
        // Measures the script's text, because the record holds only what is left after the cut.
        if (valueOf(f.key).size() > f.keeps) {
            Report(s.name, lineOf(f.key), kWarning,
                   std::string(f.key) + " keeps at most " + std::to_string(f.keeps) +
                       " characters: the engine cuts this one");
        }
    }
    // Here the record is measured, as the length that counts is the one after expansion. A text of
    // exactly 254 may be whole or cut, hence the "may".
    if (std::strlen(r.ImagePath) >= 254) {
        Report(s.name, lineOf("ImagePath"), kWarning,
               "ImagePath keeps at most 254 characters once expanded: the engine may cut this one");
    }
    // What the service manager holds by then: the machine's services and
    // those created before this one.
    const std::string display = r.DisplayName;
    const int header = HeaderOf(s.name);
    for (const Created& c : created_) {
        if (EqualsNoCase(c.name, name)) {
            Report(s.name, header, kError,
                   "a second service named " + Cp1252ToUtf8(name) + " (the first from [" +
                       c.section + "]): its creation fails (-8)");
            // The second service is not added to created_, so a third of that name is still
            // compared with the first.
            return;
        }
        // Windows does not let a display name equal another service's display name or its service
        // name, so both are compared.
        if (!display.empty() &&
            (EqualsNoCase(c.name, display) || EqualsNoCase(c.display, display))) {
            Report(s.name, lineOf("DisplayName"), kError,
                   "the display name " + Quoted(display) + " is taken by the service " +
                       Cp1252ToUtf8(c.name) + " (from [" + c.section +
                       "]): its creation fails (-8)");
        }
    }
    // The callback is optional; without it the machine's service names are unknown and this test
    // is left out.
    if (in_.machineHasService && in_.machineHasService(name)) {
        Report(s.name, header, kError,
               "the machine has a service named " + Cp1252ToUtf8(name) +
                   " already: its creation fails (-8)");
    }
    for (const std::string& taken : in_.machineDisplayNames) {
        if (!display.empty() && EqualsNoCase(taken, display)) {
            Report(s.name, lineOf("DisplayName"), kError,
                   "a service of the machine shows the display name " + Quoted(display) +
                       " already: the creation fails (-8)");
        }
    }
    // Recorded even when problems were found, so that later services are still compared with this
    // one.
    created_.push_back({name, display, s.name, header});
    if (r.DependOnService[0] != '\0') {
        // Kept for CheckDependencies, since the service it names may be created further on in the
        // script.
        dependencies_.push_back({r.DependOnService, {lineOf("DependOnService"), s.name}});
    }
}

void Checker::CheckKeys(const ScriptSection& s, bool installs) {
    std::vector<ScriptRecord> keys;
    if (reader_.Parse(s, kRegistryKind, &keys) < 0) {
        // The first line the parser refuses, with what stands above it.
        bool keyAbove = false;
        int fields = 0;
        for (size_t n = 1; n <= s.lines.size(); ++n) {
            std::vector<ScriptRecord> part;
            // Parses ever longer runs of lines until one is refused. keyAbove and fields describe
            // the lines before the last one, so they are updated only after the run has passed.
            if (reader_.Parse(s, kRegistryKind, 0, n, &part) < 0) {
                Report(s.name, LineOf(s, n - 1), kError,
                       Explain(kRegistryKind, s.lines[n - 1], keyAbove, fields) +
                           ": the engine cannot read the script (-10)");
                return;
            }
            const bool isKey = s.lines[n - 1].compare(0, 4, "KEY=") == 0;
            keyAbove = keyAbove || isKey;
            // A KEY= line starts a new key, so the count of its values begins again.
            fields = isKey ? 0 : fields + 1;
        }
        return;
    }
    // What parses but fails when written, or is written otherwise.
    for (size_t i = 0; i < s.lines.size(); ++i) {
        const std::string& line = s.lines[i];
        const int at = LineOf(s, i);
        if (line.compare(0, 4, "KEY=") == 0) {
            const std::string path = line.substr(4);
            if (!IsRootName(path)) {
                Report(s.name, at, kError,
                       "the key's root is not one of the full HKEY_ names, followed by a subkey: "
                       "the engine cannot write or remove it");
            }
            if (path.size() > 255) {
                Report(s.name, at, kWarning,
                       "the key path has " + std::to_string(path.size()) +
                           " characters: the engine keeps its first 255");
            }
            continue;
        }
        // Relies on the parse having accepted the line, so both "@" are there. For
        // NAME=@REG_SZ@text, at1 is 5 and at2 is 12: the type is the six characters from 6, the
        // value begins at 13.
        const size_t eq = line.find('=');
        const size_t at1 = line.find('@');
        const size_t at2 = line.find('@', at1 + 1);
        const std::string type = line.substr(at1 + 1, at2 - at1 - 1);
        const std::string value = line.substr(at2 + 1);
        if (installs && !IsWrittenType(type)) {
            Report(s.name, at, kError,
                   "the engine does not write the type " + Quoted(type) +
                       ": the key fails at install (-9)");
            // The key fails whatever its value is, so the lengths and the number are not looked
            // at.
            continue;
        }
        if (eq > 99) {
            Report(s.name, at, kWarning,
                   "a value name keeps at most 99 characters: this one is cut");
        }
        // Becomes the text as it would be stored; it stays the script's text when nothing expands.
        std::string written = value;
        char directory[kExpandBufferSize];
        char fileName[kExpandBufferSize];
        if (!value.empty() && value[0] == '%' &&
            ExpandScriptPath(value.c_str(), directory, fileName)) {
            written = std::string(directory) + fileName;
        } else if (value.size() >= 2 && value[0] == '"' && value[1] == '%') {
            // For "%InstallPath%\a.exe" /s with its quotes, inner is the path between them and
            // tail is the space and "/s". Only inner is expanded, and the quotes are put back
            // round the result.
            const size_t close = value.find('"', 2);
            const std::string inner = value.substr(1, close - 1);
            const std::string tail = value.substr(close + 1);
            if (ExpandScriptPath(inner.c_str(), directory, fileName)) {
                written = "\"" + std::string(directory) + fileName + "\"" +
                          (tail.size() >= 2 ? tail : std::string());
            }
        }
        // Two limits: a text taken as it stands keeps 255 characters, one that expansion has
        // changed keeps 254.
        if (written.size() > 255 || (written != value && written.size() > 254)) {
            Report(s.name, at, kWarning,
                   "a value text keeps at most 255 characters (254 once expanded): this one has " +
                       std::to_string(written.size()) + " and is cut");
        }
        if (installs && (type == "REG_DWORD" || type == "REG_DWORD_LITTLE_ENDIAN")) {
            // Judged after expansion, because a variable may supply the digits.
            const std::string why = DwordProblem(written);
            if (!why.empty()) {
                Report(s.name, at, kWarning, why);
            }
        }
    }
}

void Checker::CheckDependencies() {
    for (const auto& dependency : dependencies_) {
        const std::string& name = dependency.first;
        const std::pair<int, std::string>& where = dependency.second;
        // Looks through all the services the script creates, so one that comes after its dependent
        // counts as well. Without the callback for the machine, a name that is not in the script
        // is reported.
        const bool inScript = std::any_of(created_.begin(), created_.end(), [&](const Created& c) {
            return EqualsNoCase(c.name, name);
        });
        if (!inScript && !(in_.machineHasService && in_.machineHasService(name))) {
            Report(where.second, where.first, kWarning,
                   "DependOnService=" + Cp1252ToUtf8(name) +
                       " names a service that neither the script nor the machine has: the "
                       "service will not start");
        }
    }
}

void Checker::CheckSectionNames() {
    // Every name some system reads for the components the lists name,
    // enabled or not.
    std::vector<std::string> prefixes = {"REGISTRY_ENTRIES_", "UNINSTALL_REGISTRY_ENTRIES_",
                                         "UNINSTALL_FILES_", "UPGRADE_DELETE_REGISTRY_ENTRIES_",
                                         "UPGRADE_DELETE_FILES_"};
    std::vector<std::string> candidates = {"MANAGERS"};
    for (const NameValueEntry& m : ReadList("MANAGERS")) {
        prefixes.push_back(KindPrefix("MANAGER", m.name));
        prefixes.push_back(KindPrefix("SERVICE_ENTRY", m.name));
        candidates.push_back(PluginListSection(m.name));
        for (const NameValueEntry& p : ReadList(PluginListSection(m.name))) {
            prefixes.push_back(KindPrefix("PLUGIN", p.name));
            prefixes.push_back(KindPrefix("SERVICE_ENTRY", p.name));
        }
    }
    // Every prefix is paired with every suffix, so a section meant for another system counts as
    // known and brings no warning.
    for (const std::string& prefix : prefixes) {
        for (const char* suffix : kAllSuffixes) {
            candidates.push_back(prefix + suffix);
        }
    }
    // Lower-case copies serve the exact test; candidates keeps the usual spelling for the
    // suggestion.
    std::set<std::string> known;
    for (const std::string& c : candidates) {
        known.insert(ToLower(c));
    }
    for (const SectionIndex::HeaderLine& h : index().Headers()) {
        if (h.repeated) {
            Report(h.written, h.line, kWarning,
                   "a second section of this name: the engine reads only the first (line " +
                       std::to_string(HeaderOf(h.written)) + ")");
            continue;
        }
        if (known.count(ToLower(h.written))) {
            continue;
        }
        std::string best;
        // Beginning at 3 admits distances of 0 to 2, and the strict "<" keeps the first of equals.
        // "REGISTRY_ENTRES_NT" is one letter short of "REGISTRY_ENTRIES_NT" and gets that name as
        // the suggestion.
        size_t distance = 3;  // close: two edits at most
        for (const std::string& c : candidates) {
            const size_t d = EditDistance(h.written, c);
            if (d < distance) {
                distance = d;
                best = c;
            }
        }
        Report(h.written, h.line, kWarning,
               best.empty()
                   ? "no list names the component of this section: the engine never reads it"
                   : "no system reads this section: did you mean [" + best + "]?");
    }
    // The empty section name stands for what precedes the first header; a line number above 0
    // means there is such a line, and only the first is reported.
    const int before = index().LineOf("", 0);
    if (before > 0) {
        Report("", before, kWarning, "a line before the first section: the engine never reads it");
    }
}

void Checker::CheckText() {
    const std::vector<SectionIndex::HeaderLine>& headers = index().Headers();
    size_t h = 0;
    std::string section;  // the section the line belongs to
    for (size_t i = 1; i <= index().LineCount(); ++i) {
        // Both the lines and the headers go upwards, so one index that never goes back is enough.
        // A header line already counts as part of its own section.
        while (h < headers.size() && headers[h].line <= static_cast<int>(i)) {
            section = headers[h++].written;
        }
        const std::string line = index().Text(static_cast<int>(i));
        const int number = static_cast<int>(i);
        const size_t nul = line.find('\0');
        if (nul != std::string::npos) {
            Report(section, number, kWarning,
                   "the line holds a NUL byte: the engine reads it only up to there, as " +
                       Quoted(std::string(Trim(line.substr(0, nul)))));
        }
        if (IsUtf8Beyond7Bit(line)) {
            const std::string word = WordBeyond7Bit(line);
            // word is put in as it is, being UTF-8 already, and then once more through Quoted,
            // which converts its bytes as Windows-1252 and so shows the garbled text that the
            // engine would see.
            Report(section, number, kWarning,
                   "this line is UTF-8, but the engine reads the script in the system's ANSI "
                   "code page: \"" +
                       word + "\" is read as " + Quoted(word) +
                       " (save the script as Windows-1252)");
        }
    }
}

std::vector<Problem> Checker::Run() {
    if (!index().Has("MANAGERS")) {
        Report("MANAGERS", 0, kWarning, "the script has no [MANAGERS] section");
    }
    // Has to come first: the repeats, created services and dependencies that the next two checks
    // read are gathered during the walk.
    reader_.Walk(*this);
    CheckRepeats();
    CheckDependencies();
    CheckSectionNames();
    CheckText();
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    return problems_;
}

}  // namespace

std::vector<Problem> CheckScript(const CheckInput& input) {
    // %InstallPath% needs some folder to expand to. Without a destination this one stands in its
    // place, and path lengths are measured with it.
    std::string dest = input.destDir.empty() ? "C:\\Program Files\\Checked\\" : input.destDir;
    if (dest.back() != '\\') {
        dest += '\\';
    }
    // Must precede the Checker's run and the count below, since the parsers take the system and
    // both folders from the run state.
    SetReadingRun(input.osKind, input.is64, input.sourceDir.empty() ? "A:\\" : input.sourceDir,
                  dest);
    // The parsers expand the variables the install would have.
    const ReadingVariables variables({input.defined.begin(), input.defined.end()});
    Checker checker(input);
    std::vector<Problem> problems = checker.Run();
    // A script whose sections yield no record at all for this system is
    // not loaded: the install ends at once, doing nothing.
    int32_t files = 0, keys = 0, services = 0;
    if (GetNumFileKeySrvStoredInIni(input.scriptPath.c_str(), 0, &files, &keys, &services,
                                    kMainPass) == 1 &&
        files + keys + services == 0) {
        for (Problem& p : problems) {
            p.error = false;
        }
        problems.insert(problems.begin(),
                        {0, "",
                         "no section yields a record for this system: the install does "
                         "nothing",
                         false});
    }
    return problems;
}

std::string ProblemsJson(const std::string& script, const std::string& system,
                         const std::vector<Problem>& problems) {
    size_t errors = 0;
    // script and system are passed on as given, while section names are converted from
    // Windows-1252 below; the problem texts are UTF-8 by then.
    std::string out = "{\"script\": " + JsonText(script) + ", \"system\": " + JsonText(system) +
                      ", \"problems\": [";
    for (size_t i = 0; i < problems.size(); ++i) {
        const Problem& p = problems[i];
        // Counted while the entries are written; the warnings are then the rest, so the two totals
        // add up to the number of problems.
        errors += p.error ? 1 : 0;
        out += std::string(i ? ", " : "") + "{\"line\": " + std::to_string(p.line) +
               ", \"section\": " + JsonText(Cp1252ToUtf8(p.section)) +
               ", \"severity\": " + (p.error ? "\"error\"" : "\"warning\"") +
               ", \"text\": " + JsonText(p.text) + "}";
    }
    out += "], \"errors\": " + std::to_string(errors) +
           ", \"warnings\": " + std::to_string(problems.size() - errors) + "}\n";
    return out;
}

}  // namespace zor::setup
