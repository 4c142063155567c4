#include "zorsetup/check.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "base/section_text.h"
#include "files/file_parser.h"
#include "files/full_path.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/text_case.h"
#include "registry/key_parser.h"
#include "script/counting.h"
#include "script/section_names.h"
#include "services/service_parser.h"
#include "vars/expand.h"
#include "vars/variables.h"
#include "zorsetup/progress.h"

namespace zor::setup {

namespace {

constexpr bool kError = true;
constexpr bool kWarning = false;

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return std::string();
    }
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string Quoted(const std::string& s) {
    return "\"" + Cp1252ToUtf8(s) + "\"";
}

// Where each section of the file and each of its lines are, by the rules
// of the system's section reader: a line ends at a NUL, blanks around it
// go, a header is "[" up to the last "]", the first section of a name
// counts, blank lines and (on NT) comment lines are not returned.
struct SectionLines {
    std::string name;  // as written
    int header = 0;
    std::vector<int> lines;  // file line of each line the reader returns
};

struct ScriptIndex {
    std::map<std::string, SectionLines> sections;  // by folded name; "" before the first header
    std::vector<SectionLines> repeated;            // later sections of a name already seen
    std::vector<std::string> fileLines;            // every line of the file, as written
};

ScriptIndex IndexScript(std::string text, bool keepComments) {
    ScriptIndex index;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    SectionLines* current = &index.sections[""];
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        index.fileLines.push_back(line);
        const std::string t = Trim(line.substr(0, line.find('\0')));
        if (!t.empty() && t[0] == '[') {
            const size_t close = t.rfind(']');
            if (close != std::string::npos && close > 0) {
                const std::string name = Trim(t.substr(1, close - 1));
                const std::string key = ToLower(name);
                if (index.sections.count(key) && !key.empty()) {
                    index.repeated.push_back(SectionLines{name, number, {}});
                    current = &index.repeated.back();
                } else {
                    current = &index.sections[key];
                    current->name = name;
                    current->header = number;
                }
                continue;
            }
        }
        if (t.empty() || (!keepComments && t[0] == ';')) {
            continue;
        }
        current->lines.push_back(number);
    }
    return index;
}

// Collects what the parsers log while they read, for the reason of a
// refusal.
class CapturedLog : public os::ITextFile {
  public:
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
    while (start <= log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        std::string line = log.substr(start, end - start);
        if (line.size() > 15 && line[0] == '[' && line[13] == ']') {
            line = line.substr(15);
        }
        const size_t text = line.find_first_not_of("\t+*-\xB7");
        line = text == std::string::npos ? std::string() : Trim(line.substr(text));
        if (!line.empty()) {
            last = line;
        }
        start = end + 1;
    }
    return Cp1252ToUtf8(last);
}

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
    if (text.size() >= kExpandBufferSize || !ExpandScriptPath(text.c_str(), directory, fileName)) {
        const std::string name = text.substr(1, close - 1);
        char resolved[kExpandBufferSize];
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
        if (fieldsAbove >= 20) {
            return "a key holds at most 20 values, this is the 21st";
        }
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
    return slash != std::string::npos && slash + 1 < path.size() &&
           std::any_of(std::begin(kRoots), std::end(kRoots),
                       [&root](const char* r) { return root == r; });
}

// What a REG_DWORD text is written as, when that is not what it says.
std::string DwordProblem(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const size_t digits = i;
    uint64_t n = 0;
    bool over = false;
    uint32_t low = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + static_cast<uint64_t>(text[i] - '0');
        low = low * 10u + static_cast<uint32_t>(text[i] - '0');
        over = over || n > 0xFFFFFFFFull;
        n = over ? 0xFFFFFFFFFull : n;
    }
    if (negative) {
        low = 0u - low;
    }
    char written[40];
    std::snprintf(written, sizeof written, "0x%08" PRIX32 " (%" PRIu32 ")", low, low);
    if (i == digits) {
        return Quoted(text) + " is not a decimal number: the value is written as 0";
    }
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
        const int more = c < 0x80             ? 0
                         : (c & 0xE0) == 0xC0 ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : -1;
        if (more < 0 || (more > 0 && c < 0xC2)) {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            if (i + static_cast<size_t>(k) >= line.size() ||
                (static_cast<unsigned char>(line[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) {
                return false;
            }
        }
        beyond = beyond || more > 0;
        i += static_cast<size_t>(more) + 1;
    }
    return beyond;
}

// The word around the first character beyond ASCII.
std::string WordBeyond7Bit(const std::string& line) {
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

class Checker {
  public:
    explicit Checker(const CheckInput& in)
        : in_(in), index_(IndexScript(in.scriptText, Is9xFamily(in.osKind))) {}

    std::vector<Problem> Run();

  private:
    struct Section {
        std::string name;
        std::vector<std::string> lines;  // as the reader returns them
    };
    // One service the install creates, in order.
    struct Created {
        std::string name, display, section;
        int line;
    };
    Section Read(const std::string& name);
    int LineOf(const Section& s, size_t index) const;
    int HeaderOf(const std::string& name) const;
    void Report(const std::string& section, int line, bool error, const std::string& text) {
        problems_.push_back({line, section, text, error});
    }
    std::vector<NameValueEntry> ReadList(const std::string& name, bool plugins, bool report);
    bool HasRecords(const std::string& prefix) const;
    void CheckKind(const std::string& prefix, int32_t kind, bool installs);
    void CheckRecordSection(const Section& s, int32_t kind, bool installs);
    void CheckFiles(const Section& s, bool installs);
    void CheckService(const Section& s, const ServiceData& r);
    void CheckKeys(const Section& s, bool installs);
    // A list entry enabled again: reported, and true when its sections
    // were read already.
    bool ReadBefore(const Section& list, size_t index, const std::string& filePrefix,
                    const std::string& servicePrefix, const std::string& pluginList);
    void CheckDependencies();
    void CheckSectionNames(const std::vector<NameValueEntry>& managers);
    void CheckText();

    const CheckInput& in_;
    ScriptIndex index_;
    std::vector<Problem> problems_;
    std::map<std::string, std::pair<std::string, int>> destinations_;  // by folded path
    std::map<std::string, int> visited_;  // folded prefixes read, with the list line
    std::vector<Created> created_;
    // DependOnService values: the service's name, the line, the section.
    std::vector<std::pair<std::string, std::pair<int, std::string>>> dependencies_;
};

Checker::Section Checker::Read(const std::string& name) {
    Section s;
    s.name = name;
    std::vector<char> text;
    int32_t length = ReadWholeSection(in_.scriptPath.c_str(), name.c_str(), &text);
    if (length <= 0) {
        return s;
    }
    TruncateSectionAtComment(text.data(), &length);
    for (int32_t i = 0; i < length;) {
        const char* line = text.data() + i;
        s.lines.emplace_back(line);
        i += static_cast<int32_t>(std::strlen(line)) + 1;
    }
    return s;
}

int Checker::LineOf(const Section& s, size_t index) const {
    auto it = index_.sections.find(ToLower(s.name));
    if (it == index_.sections.end()) {
        return 0;
    }
    return index < it->second.lines.size() ? it->second.lines[index] : it->second.header;
}

int Checker::HeaderOf(const std::string& name) const {
    auto it = index_.sections.find(ToLower(name));
    return it == index_.sections.end() ? 0 : it->second.header;
}

std::vector<NameValueEntry> Checker::ReadList(const std::string& name, bool plugins, bool report) {
    const Section s = Read(name);
    std::vector<NameValueEntry> entries(s.lines.size());
    std::string text;
    for (const std::string& line : s.lines) {
        text += line;
        text += '\0';
    }
    int32_t count = 0;
    if (!text.empty() &&
        ParseNameValueList(text.data(), static_cast<int32_t>(text.size()), entries.data(), &count,
                           static_cast<int32_t>(entries.size())) < 0) {
        for (size_t i = 0; report && i < s.lines.size(); ++i) {
            if (std::count(s.lines[i].begin(), s.lines[i].end(), '=') != 1) {
                if (plugins) {
                    Report(s.name, LineOf(s, i), kError,
                           "not a name=value line: the engine cannot read the script (-10)");
                } else {
                    Report(s.name, LineOf(s, i), kWarning,
                           "not a name=value line: the engine reads no manager of this list");
                }
            }
        }
        return {};
    }
    entries.resize(static_cast<size_t>(count));
    for (size_t i = 0; report && i < entries.size(); ++i) {
        if (std::strlen(entries[i].name) >= 254 || std::strlen(entries[i].value) >= 254) {
            Report(s.name, LineOf(s, i), kWarning,
                   "a list's names and values keep at most 254 characters: this one is cut");
        }
    }
    return entries;
}

bool Checker::HasRecords(const std::string& prefix) const {
    for (const std::string& suffix : SectionSuffixes()) {
        const std::string name = SectionName(prefix, suffix);
        auto it = index_.sections.find(ToLower(name));
        if (!name.empty() && it != index_.sections.end() && !it->second.lines.empty()) {
            return true;
        }
    }
    return false;
}

void Checker::CheckKind(const std::string& prefix, int32_t kind, bool installs) {
    for (const std::string& suffix : SectionSuffixes()) {
        const Section s = Read(SectionName(prefix, suffix));
        if (!s.lines.empty()) {
            CheckRecordSection(s, kind, installs);
        }
    }
}

void Checker::CheckRecordSection(const Section& s, int32_t kind, bool installs) {
    // On the 9x family service sections are registry sections.
    const bool service = kind == kServiceKind && !Is9xFamily(in_.osKind);
    if (kind == kServiceKind && !service) {
        kind = kRegistryKind;
    }
    if (kind == kFileKind) {
        CheckFiles(s, installs);
        return;
    }
    if (kind == kRegistryKind) {
        CheckKeys(s, installs);
        return;
    }
    size_t images = 0;
    for (const std::string& line : s.lines) {
        images += line.compare(0, 10, "ImagePath=") == 0 ? 1 : 0;
    }
    if (images != 1) {
        Report(s.name, HeaderOf(s.name), kError,
               "a service section needs exactly one ImagePath line, this one has " +
                   std::to_string(images) + ": the engine cannot read the script (-10)");
        return;
    }
    // The service's name follows "SERVICE_ENTRY_", up to the next "_".
    ServiceData record{};
    const std::string name = s.name.size() > 14 ? s.name.substr(14) : std::string();
    CopyField(record.SrvName, sizeof record.SrvName, name.substr(0, name.find('_')));
    std::string log;
    zor::Run().LogFile = std::make_unique<CapturedLog>(&log);
    for (size_t n = 1; n <= s.lines.size(); ++n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            text += s.lines[i];
            text += '\0';
        }
        ServiceData r = record;
        int32_t count = 0;
        log.clear();
        if (ExtractServiceDataFromSectionData(text.data(), static_cast<int32_t>(text.size()), &r,
                                              &count, 1) < 0) {
            // The shortest run of lines the parser refuses ends at the culprit.
            std::string why = Explain(kServiceKind, s.lines[n - 1], false, 0);
            Report(s.name, LineOf(s, n - 1), kError,
                   why + ": the engine cannot read the script (-10)");
            zor::Run().LogFile.reset();
            return;
        }
        if (n == s.lines.size()) {
            record = r;
        }
    }
    zor::Run().LogFile.reset();
    CheckService(s, record);
}

void Checker::CheckFiles(const Section& s, bool installs) {
    std::string log;
    zor::Run().LogFile = std::make_unique<CapturedLog>(&log);
    // The section as the engine parses it: one record per line.
    std::string text;
    for (const std::string& line : s.lines) {
        text += line;
        text += '\0';
    }
    std::vector<FileData> records(s.lines.size());
    int32_t count = 0;
    if (ExtractFileDataFromSectionData(text.data(), static_cast<int32_t>(text.size()),
                                       records.data(), &count,
                                       static_cast<int32_t>(records.size())) < 0) {
        // The first line refused on its own (after a CustomServiceName line,
        // as the engine reads it there), or the count of "=" that does not
        // match the lines'.
        std::string custom;
        for (size_t i = 0; i < s.lines.size(); ++i) {
            std::string one = custom + s.lines[i] + '\0';
            FileData pair[2] = {};
            int32_t n = 0;
            log.clear();
            if (ExtractFileDataFromSectionData(one.data(), static_cast<int32_t>(one.size()), pair,
                                               &n, 2) < 0) {
                std::string why = LastLogLine(log);
                if (why.empty()) {
                    why = Explain(kFileKind, s.lines[i], false, 0);
                }
                Report(s.name, LineOf(s, i), kError,
                       why + ": the engine cannot read the script (-10)");
                zor::Run().LogFile.reset();
                return;
            }
            if (custom.empty() && pair[0].HasCustomServiceName) {
                custom = "CustomServiceName=x";
                custom += '\0';
            }
        }
        Report(s.name, LineOf(s, s.lines.size() - 1), kError,
               "the lines of this section hold another number of \"=\" than lines: the engine "
               "cannot read the script (-10)");
        zor::Run().LogFile.reset();
        return;
    }
    zor::Run().LogFile.reset();
    bool customName = false;
    for (size_t i = 0; i < s.lines.size(); ++i) {
        const FileData& f = records[i];
        const int line = LineOf(s, i);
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
        if (f.EntryKind != FileEntry || !installs) {
            continue;
        }
        const std::string source = std::string(f.SourceDir) + f.SourceName;
        const std::string dest = std::string(f.DestDir) + f.DestName;
        char full[kFullPathSize];
        if (!JoinPath(full, f.SourceDir, f.SourceName) || !JoinPath(full, f.DestDir, f.DestName)) {
            Report(s.name, line, kError,
                   "a full path of this line is longer than 260 characters (" +
                       std::to_string(std::max(source.size(), dest.size())) +
                       "): the install fails (-7)");
            continue;
        }
        os::DWORD attributes = 0;
        if (!in_.sourceDir.empty() &&
            os::Files().GetFileAttributesA(source.c_str(), &attributes) != os::kErrorSuccess) {
            Report(
                s.name, line, kError,
                "source file " + Cp1252ToUtf8(source) + " does not exist: the install fails (-7)");
        }
        auto [it, added] = destinations_.emplace(ToLower(dest), std::make_pair(s.name, line));
        if (!added) {
            Report(s.name, line, kWarning,
                   "installs " + Cp1252ToUtf8(dest) + " as line " +
                       std::to_string(it->second.second) + " of [" + it->second.first +
                       "] does already");
        }
    }
}

void Checker::CheckService(const Section& s, const ServiceData& r) {
    auto lineOf = [&](const char* key) {
        int found = HeaderOf(s.name);
        for (size_t i = 0; i < s.lines.size(); ++i) {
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
        if (valueOf(f.key).size() > f.keeps) {
            Report(s.name, lineOf(f.key), kWarning,
                   std::string(f.key) + " keeps at most " + std::to_string(f.keeps) +
                       " characters: the engine cuts this one");
        }
    }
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
            return;
        }
        if (!display.empty() &&
            (EqualsNoCase(c.name, display) || EqualsNoCase(c.display, display))) {
            Report(s.name, lineOf("DisplayName"), kError,
                   "the display name " + Quoted(display) + " is taken by the service " +
                       Cp1252ToUtf8(c.name) + " (from [" + c.section +
                       "]): its creation fails (-8)");
        }
    }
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
    created_.push_back({name, display, s.name, header});
    if (r.DependOnService[0] != '\0') {
        dependencies_.push_back({r.DependOnService, {lineOf("DependOnService"), s.name}});
    }
}

void Checker::CheckKeys(const Section& s, bool installs) {
    std::string text;
    for (const std::string& line : s.lines) {
        text += line;
        text += '\0';
    }
    std::vector<KeyData> keys(s.lines.size() + 1);
    int32_t count = 0;
    if (ExtractKeyDataFromSectionData(text.data(), static_cast<int32_t>(text.size()), keys.data(),
                                      &count, static_cast<int32_t>(keys.size())) < 0) {
        // The first line the parser refuses, with what stands above it.
        bool keyAbove = false;
        int fields = 0;
        for (size_t n = 1; n <= s.lines.size(); ++n) {
            std::string part;
            for (size_t i = 0; i < n; ++i) {
                part += s.lines[i];
                part += '\0';
            }
            std::vector<KeyData> k(n + 1);
            int32_t c = 0;
            if (ExtractKeyDataFromSectionData(part.data(), static_cast<int32_t>(part.size()),
                                              k.data(), &c, static_cast<int32_t>(k.size())) < 0) {
                Report(s.name, LineOf(s, n - 1), kError,
                       Explain(kRegistryKind, s.lines[n - 1], keyAbove, fields) +
                           ": the engine cannot read the script (-10)");
                return;
            }
            const bool isKey = s.lines[n - 1].compare(0, 4, "KEY=") == 0;
            keyAbove = keyAbove || isKey;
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
        const size_t eq = line.find('=');
        const size_t at1 = line.find('@');
        const size_t at2 = line.find('@', at1 + 1);
        const std::string type = line.substr(at1 + 1, at2 - at1 - 1);
        const std::string value = line.substr(at2 + 1);
        if (installs && !IsWrittenType(type)) {
            Report(s.name, at, kError,
                   "the engine does not write the type " + Quoted(type) +
                       ": the key fails at install (-9)");
            continue;
        }
        if (eq > 99) {
            Report(s.name, at, kWarning,
                   "a value name keeps at most 99 characters: this one is cut");
        }
        std::string written = value;
        char directory[kExpandBufferSize];
        char fileName[kExpandBufferSize];
        if (!value.empty() && value[0] == '%' &&
            ExpandScriptPath(value.c_str(), directory, fileName)) {
            written = std::string(directory) + fileName;
        } else if (value.size() >= 2 && value[0] == '"' && value[1] == '%') {
            const size_t close = value.find('"', 2);
            const std::string inner = value.substr(1, close - 1);
            const std::string tail = value.substr(close + 1);
            if (ExpandScriptPath(inner.c_str(), directory, fileName)) {
                written = "\"" + std::string(directory) + fileName + "\"" +
                          (tail.size() >= 2 ? tail : std::string());
            }
        }
        if (written.size() > 255 || (written != value && written.size() > 254)) {
            Report(s.name, at, kWarning,
                   "a value text keeps at most 255 characters (254 once expanded): this one has " +
                       std::to_string(written.size()) + " and is cut");
        }
        if (installs && (type == "REG_DWORD" || type == "REG_DWORD_LITTLE_ENDIAN")) {
            const std::string why = DwordProblem(written);
            if (!why.empty()) {
                Report(s.name, at, kWarning, why);
            }
        }
    }
}

bool Checker::ReadBefore(const Section& list, size_t index, const std::string& filePrefix,
                         const std::string& servicePrefix, const std::string& pluginList) {
    const int line = LineOf(list, index);
    auto files = visited_.find(ToLower(filePrefix));
    auto services = visited_.find(ToLower(servicePrefix));
    if (files == visited_.end() && services == visited_.end()) {
        visited_[ToLower(filePrefix)] = line;
        visited_[ToLower(servicePrefix)] = line;
        return false;
    }
    const std::string name = Cp1252ToUtf8(servicePrefix.substr(14, servicePrefix.size() - 15));
    // A service read again is created again; so are those of a manager's
    // plug-ins when the manager is listed again.
    bool service = services != visited_.end() && HasRecords(servicePrefix);
    if (files != visited_.end() && !pluginList.empty()) {
        for (const NameValueEntry& p : ReadList(pluginList, true, false)) {
            service = service || (std::strcmp(p.value, "1") == 0 &&
                                  HasRecords(KindPrefix("SERVICE_ENTRY", p.name)));
        }
    }
    service = service && !Is9xFamily(in_.osKind);
    const int first = services != visited_.end() ? services->second : files->second;
    if (service) {
        Report(list.name, line, kError,
               name + " is listed again (first on line " + std::to_string(first) +
                   "): its service is created twice, and the second creation fails (-8)");
    } else {
        Report(list.name, line, kWarning,
               name + " is listed again (first on line " + std::to_string(first) +
                   "): its records are read twice");
    }
    // What was not read yet is read now.
    if (files == visited_.end()) {
        visited_[ToLower(filePrefix)] = line;
        CheckKind(filePrefix, kFileKind, true);
    }
    if (services == visited_.end()) {
        visited_[ToLower(servicePrefix)] = line;
        CheckKind(servicePrefix, kServiceKind, true);
    }
    return true;
}

void Checker::CheckDependencies() {
    for (const auto& [name, where] : dependencies_) {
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

void Checker::CheckSectionNames(const std::vector<NameValueEntry>& managers) {
    // Every name some system reads for the components the lists name,
    // enabled or not.
    std::vector<std::string> prefixes = {"REGISTRY_ENTRIES_", "UNINSTALL_REGISTRY_ENTRIES_",
                                         "UNINSTALL_FILES_", "UPGRADE_DELETE_REGISTRY_ENTRIES_",
                                         "UPGRADE_DELETE_FILES_"};
    std::vector<std::string> candidates = {"MANAGERS"};
    for (const NameValueEntry& m : managers) {
        prefixes.push_back(KindPrefix("MANAGER", m.name));
        prefixes.push_back(KindPrefix("SERVICE_ENTRY", m.name));
        candidates.push_back(PluginListSection(m.name));
        for (const NameValueEntry& p : ReadList(PluginListSection(m.name), true, false)) {
            prefixes.push_back(KindPrefix("PLUGIN", p.name));
            prefixes.push_back(KindPrefix("SERVICE_ENTRY", p.name));
        }
    }
    for (const std::string& prefix : prefixes) {
        for (const char* suffix : kAllSuffixes) {
            candidates.push_back(prefix + suffix);
        }
    }
    std::set<std::string> known;
    for (const std::string& c : candidates) {
        known.insert(ToLower(c));
    }
    for (const auto& [key, s] : index_.sections) {
        if (key.empty() || known.count(key)) {
            continue;
        }
        std::string best;
        size_t distance = 3;  // close: two edits at most
        for (const std::string& c : candidates) {
            const size_t d = EditDistance(s.name, c);
            if (d < distance) {
                distance = d;
                best = c;
            }
        }
        Report(s.name, s.header, kWarning,
               best.empty()
                   ? "no list names the component of this section: the engine never reads it"
                   : "no system reads this section: did you mean [" + best + "]?");
    }
    for (const SectionLines& s : index_.repeated) {
        Report(s.name, s.header, kWarning,
               "a second section of this name: the engine reads only the first (line " +
                   std::to_string(HeaderOf(s.name)) + ")");
    }
    auto before = index_.sections.find("");
    if (before != index_.sections.end() && !before->second.lines.empty()) {
        Report("", before->second.lines[0], kWarning,
               "a line before the first section: the engine never reads it");
    }
}

void Checker::CheckText() {
    // The section each line of the file belongs to.
    std::vector<std::string> sectionOf(index_.fileLines.size() + 1);
    std::vector<std::pair<int, std::string>> headers;
    for (const auto& [key, s] : index_.sections) {
        headers.push_back({s.header, s.name});
    }
    for (const SectionLines& s : index_.repeated) {
        headers.push_back({s.header, s.name});
    }
    std::sort(headers.begin(), headers.end());
    size_t h = 0;
    std::string current;
    for (size_t i = 1; i <= index_.fileLines.size(); ++i) {
        while (h < headers.size() && headers[h].first <= static_cast<int>(i)) {
            current = headers[h++].second;
        }
        sectionOf[i] = current;
    }
    for (size_t i = 0; i < index_.fileLines.size(); ++i) {
        const std::string& line = index_.fileLines[i];
        const int number = static_cast<int>(i + 1);
        const size_t nul = line.find('\0');
        if (nul != std::string::npos) {
            Report(sectionOf[i + 1], number, kWarning,
                   "the line holds a NUL byte: the engine reads it only up to there, as " +
                       Quoted(Trim(line.substr(0, nul))));
        }
        if (IsUtf8Beyond7Bit(line)) {
            const std::string word = WordBeyond7Bit(line);
            Report(sectionOf[i + 1], number, kWarning,
                   "this line is UTF-8, but the engine reads the script in the system's ANSI "
                   "code page: \"" +
                       word + "\" is read as " + Quoted(word) +
                       " (save the script as Windows-1252)");
        }
    }
}

std::vector<Problem> Checker::Run() {
    const std::vector<NameValueEntry> managers = ReadList("MANAGERS", false, true);
    if (!index_.sections.count("managers")) {
        Report("MANAGERS", 0, kWarning, "the script has no [MANAGERS] section");
    }
    const Section managerList = Read("MANAGERS");
    for (size_t m = 0; m < managers.size(); ++m) {
        const std::string name = managers[m].name;
        if (std::strcmp(managers[m].value, "1") != 0) {
            continue;
        }
        const std::string pluginList = PluginListSection(name.c_str());
        const Section pluginSection = Read(pluginList);
        const std::string files = KindPrefix("MANAGER", name.c_str());
        const std::string services = KindPrefix("SERVICE_ENTRY", name.c_str());
        if (ReadBefore(managerList, m, files, services, pluginList)) {
            continue;
        }
        if (!HasRecords(files) && !HasRecords(services) &&
            !index_.sections.count(ToLower(pluginList))) {
            Report(managerList.name, LineOf(managerList, m), kWarning,
                   "manager " + Cp1252ToUtf8(name) + " has no section for this system (" + files +
                       "*, " + services + "*, " + pluginList + ")");
        }
        CheckKind(files, kFileKind, true);
        CheckKind(services, kServiceKind, true);
        const std::vector<NameValueEntry> plugins = ReadList(pluginList, true, true);
        for (size_t p = 0; p < plugins.size(); ++p) {
            const std::string plugin = plugins[p].name;
            if (std::strcmp(plugins[p].value, "1") != 0) {
                continue;
            }
            const std::string pluginFiles = KindPrefix("PLUGIN", plugin.c_str());
            const std::string pluginServices = KindPrefix("SERVICE_ENTRY", plugin.c_str());
            if (ReadBefore(pluginSection, p, pluginFiles, pluginServices, std::string())) {
                continue;
            }
            if (!HasRecords(pluginFiles) && !HasRecords(pluginServices)) {
                Report(pluginSection.name, LineOf(pluginSection, p), kWarning,
                       "plug-in " + Cp1252ToUtf8(plugin) + " has no section for this system (" +
                           pluginFiles + "*, " + pluginServices + "*)");
            }
            CheckKind(pluginFiles, kFileKind, true);
            CheckKind(pluginServices, kServiceKind, true);
        }
    }
    CheckKind("REGISTRY_ENTRIES_", kRegistryKind, true);
    CheckKind("UNINSTALL_REGISTRY_ENTRIES_", kRegistryKind, false);
    CheckKind("UNINSTALL_FILES_", kFileKind, false);
    CheckKind("UPGRADE_DELETE_REGISTRY_ENTRIES_", kRegistryKind, false);
    CheckKind("UPGRADE_DELETE_FILES_", kFileKind, false);
    CheckDependencies();
    CheckSectionNames(managers);
    CheckText();
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    return problems_;
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::vector<Problem> CheckScript(const CheckInput& input) {
    RunState& run = Run();
    run.OsKind = input.osKind;
    run.Is64BitWindows = input.is64 ? 1 : 0;
    run.SetupFlags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                     ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
                     ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;
    CopyField(run.SourcePath, sizeof run.SourcePath,
              input.sourceDir.empty() ? "A:\\" : input.sourceDir);
    std::string dest = input.destDir.empty() ? "C:\\Program Files\\Checked\\" : input.destDir;
    if (dest.back() != '\\') {
        dest += '\\';
    }
    CopyField(run.DestPath, sizeof run.DestPath, dest);
    // The parsers expand the variables the install would have.
    for (const auto& [name, value] : input.defined) {
        DefineSetupVariable(name.c_str(), value.c_str(), 1);
    }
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
    for (const auto& [name, value] : input.defined) {
        DeleteSetupVariable(name.c_str());
    }
    return problems;
}

std::string ProblemsJson(const std::string& script, const std::string& system,
                         const std::vector<Problem>& problems) {
    size_t errors = 0;
    std::string out = "{\"script\": " + JsonText(script) + ", \"system\": " + JsonText(system) +
                      ", \"problems\": [";
    for (size_t i = 0; i < problems.size(); ++i) {
        const Problem& p = problems[i];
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
