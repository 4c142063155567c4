#include "zorsetup/check.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <variant>

#include "base/runstate.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "platform/text_code.h"
#include "script/section_names.h"
#include "zorsetup/progress.h"
#include "zorsetup/script_reader.h"

namespace zor::setup {

namespace {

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
        line = text == std::string::npos ? std::string() : std::string(Trim(line.substr(text)));
        if (!line.empty()) {
            last = line;
        }
        start = end + 1;
    }
    return Cp1252ToUtf8(last);
}

// Why a parser refuses a line, when it does not log it itself.
std::string Explain(int32_t kind, bool service, const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos ||
        (kind != kFileKind && line.find('=', eq + 1) != std::string::npos)) {
        return "a line holds exactly one \"=\"";
    }
    const std::string name = line.substr(0, eq);
    if (service) {
        static const char* kKeys[] = {"Start",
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
        for (const char* key : kKeys) {
            if (name == key) {
                return "the value of " + name + " is malformed";
            }
        }
        return "\"" + name + "\" is not a service key (keys are case-sensitive)";
    }
    if (kind == kRegistryKind && name != "KEY" && std::count(line.begin(), line.end(), '@') != 2) {
        return "a value line reads name=@TYPE@text";
    }
    return kind == kFileKind ? "a file line reads source=destination" : "";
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
    const std::string root = path.substr(0, path.find('\\'));
    return std::any_of(std::begin(kRoots), std::end(kRoots),
                       [&root](const char* r) { return root == r; });
}

class Checker : public ScriptVisitor {
  public:
    explicit Checker(const CheckInput& in) : in_(in), reader_(in.scriptPath, in.scriptText) {}

    std::vector<Problem> Run();

    void ListRefused(const ScriptSection& list, bool plugins) override;
    void Component(const ScriptSection& list, size_t entry, const ScriptComponent& c) override;
    void RecordSection(const ScriptSection& s, int32_t kind, bool installs,
                       const ScriptComponent* owner) override;

  private:
    const SectionIndex& index() const { return reader_.index(); }
    int LineOf(const ScriptSection& s, size_t index) const {
        return reader_.index().LineOf(s.name, index);
    }
    void Report(const ScriptSection& s, int line, const std::string& text) {
        problems_.push_back({line, s.name, text});
    }
    // %name% references that name no variable; true when there were any.
    bool CheckReferences(const ScriptSection& s, size_t index, int32_t kind);
    bool SectionExists(const std::string& prefix) const;
    // The steps of one record section.
    std::vector<ScriptRecord> CheckFileLines(const ScriptSection& s, std::string* log);
    void FindRefusedLine(const ScriptSection& s, int32_t kind, std::string* log);
    void CheckImagePaths(const ScriptSection& s);
    void CheckRegistryWrites(const ScriptSection& s, bool installs);
    void CheckSourcesAndDestinations(const ScriptSection& s, const std::vector<ScriptRecord>& files,
                                     bool installs);

    const CheckInput& in_;
    ScriptReader reader_;
    std::vector<Problem> problems_;
    std::map<std::string, std::pair<std::string, int>> destinations_;  // by folded path
};

bool Checker::CheckReferences(const ScriptSection& s, size_t index, int32_t kind) {
    const std::string& line = s.lines[index];
    // Where the engine expands a reference: at the start of a file line's
    // source and destination, of a registry field's text, of a service
    // value (also just inside a leading quote). A reference elsewhere stays
    // text (in a REG_EXPAND_SZ value the system expands it later).
    std::set<size_t> starts;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
        size_t value = eq + 1;
        if (kind == kFileKind) {
            starts.insert(0);
        } else if (kind == kRegistryKind) {
            const size_t at = line.find('@', eq);
            const size_t at2 = at == std::string::npos ? at : line.find('@', at + 1);
            value = at2 == std::string::npos ? std::string::npos : at2 + 1;
        }
        if (value != std::string::npos) {
            starts.insert(value);
            if (value < line.size() && line[value] == '"') {
                starts.insert(value + 1);
            }
        }
    }
    bool found = false;
    for (size_t open = line.find('%'); open != std::string::npos;) {
        const size_t close = line.find('%', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string name = line.substr(open + 1, close - open - 1);
        const bool isName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
        });
        if (!isName) {
            open = close;
            continue;
        }
        const bool builtIn = EqualsNoCase(name, "InstallPath") || EqualsNoCase(name, "SrcPath") ||
                             EqualsNoCase(name, "windows") || name == "System" ||
                             EqualsNoCase(name, "Drivers");
        if (!builtIn && in_.defined.count(name) == 0 && starts.count(open)) {
            Report(s, LineOf(s, index),
                   "%" + name + "% names no variable (define it with --define " + name + "=...)");
            found = true;
        }
        open = line.find('%', close + 1);
    }
    return found;
}

void Checker::ListRefused(const ScriptSection& list, bool plugins) {
    for (size_t i = 0; i < list.lines.size(); ++i) {
        if (std::count(list.lines[i].begin(), list.lines[i].end(), '=') != 1) {
            Report(list, LineOf(list, i),
                   plugins ? "not a name=value line: the engine refuses the whole script "
                             "(error -10)"
                           : "not a name=value line: the engine ignores every manager of "
                             "this list");
        }
    }
}

bool Checker::SectionExists(const std::string& prefix) const {
    for (const std::string& suffix : SectionSuffixes()) {
        if (index().Has(SectionName(prefix, suffix))) {
            return true;
        }
    }
    return false;
}

void Checker::Component(const ScriptSection& list, size_t entry, const ScriptComponent& c) {
    if (c.isManager) {
        if (!SectionExists(c.filePrefix) && !SectionExists(c.servicePrefix) &&
            !index().Has(c.pluginList)) {
            Report(list, LineOf(list, entry),
                   "manager " + c.name + " has no section for this system (" + c.filePrefix +
                       "*, " + c.servicePrefix + "*, " + c.pluginList + ")");
        }
    } else if (!SectionExists(c.filePrefix) && !SectionExists(c.servicePrefix)) {
        Report(list, LineOf(list, entry),
               "plug-in " + c.name + " has no section for this system (" + c.filePrefix + "*, " +
                   c.servicePrefix + "*)");
    }
}

// Every file line stands alone: each is judged by itself. The records of
// the lines the engine takes.
std::vector<ScriptRecord> Checker::CheckFileLines(const ScriptSection& s, std::string* log) {
    std::vector<ScriptRecord> files;
    for (size_t i = 0; i < s.lines.size(); ++i) {
        log->clear();
        const size_t before = files.size();
        if (reader_.Parse(s, kFileKind, i, 1, &files) < 0 || files.size() != before + 1) {
            files.resize(before);
            bool undefined = false;
            for (const Problem& p : problems_) {
                undefined = undefined || (p.line == LineOf(s, i) && p.section == s.name);
            }
            if (!undefined) {
                std::string why = LastLogLine(*log);
                if (why.empty()) {
                    why = Explain(kFileKind, false, s.lines[i]);
                }
                Report(s, LineOf(s, i),
                       "the engine refuses this file line" + (why.empty() ? "" : ": " + why));
            }
        }
    }
    return files;
}

// The shortest run of lines the parser refuses ends at the culprit.
void Checker::FindRefusedLine(const ScriptSection& s, int32_t kind, std::string* log) {
    const bool service = kind == kServiceKind;
    for (size_t n = 1; n <= s.lines.size(); ++n) {
        log->clear();
        std::vector<ScriptRecord> ignored;
        if (reader_.Parse(s, kind, 0, n, &ignored) < 0) {
            std::string why = LastLogLine(*log);
            if (why.empty()) {
                why = Explain(kind, service, s.lines[n - 1]);
            }
            Report(s, LineOf(s, n - 1),
                   "the engine refuses this record" + (why.empty() ? "" : ": " + why));
            break;
        }
    }
}

void Checker::CheckImagePaths(const ScriptSection& s) {
    size_t images = 0;
    for (const std::string& line : s.lines) {
        images += line.compare(0, 10, "ImagePath=") == 0 ? 1 : 0;
    }
    if (images != 1) {
        Report(s, index().Header(s.name),
               "a service section needs exactly one ImagePath line, this one has " +
                   std::to_string(images) + ": the engine refuses the script");
    }
}

// What parses but fails when written: a root the engine does not know, a
// type it does not write.
void Checker::CheckRegistryWrites(const ScriptSection& s, bool installs) {
    for (size_t i = 0; i < s.lines.size(); ++i) {
        const std::string& line = s.lines[i];
        if (line.compare(0, 4, "KEY=") == 0) {
            if (!IsRootName(line.substr(4))) {
                Report(s, LineOf(s, i),
                       "the key's root is not one of the full HKEY_ names: the engine cannot "
                       "write or remove it");
            }
            continue;
        }
        const size_t at = line.find('@');
        const size_t end = at == std::string::npos ? at : line.find('@', at + 1);
        if (installs && end != std::string::npos &&
            !IsWrittenType(line.substr(at + 1, end - at - 1))) {
            Report(s, LineOf(s, i),
                   "the engine does not write the type \"" + line.substr(at + 1, end - at - 1) +
                       "\": the key fails at install");
        }
    }
}

void Checker::CheckSourcesAndDestinations(const ScriptSection& s,
                                          const std::vector<ScriptRecord>& files, bool installs) {
    for (const ScriptRecord& record : files) {
        const FileData& f = std::get<FileData>(record.data);
        const int line = record.line();
        if (f.EntryKind != FileEntry) {
            continue;
        }
        const std::string source = std::string(f.SourceDir) + f.SourceName;
        os::DWORD attributes = 0;
        if (!in_.sourceDir.empty() && installs &&
            os::Files().GetFileAttributesA(source.c_str(), &attributes) != os::kErrorSuccess) {
            Report(s, line, "source file " + Cp1252ToUtf8(source) + " does not exist");
        }
        if (!installs) {
            continue;
        }
        const std::string dest = std::string(f.DestDir) + f.DestName;
        auto [it, added] = destinations_.emplace(ToLower(dest), std::make_pair(s.name, 0));
        if (added) {
            it->second.second = line;
        } else {
            Report(s, line,
                   "installs " + Cp1252ToUtf8(dest) + " as line " +
                       std::to_string(it->second.second) + " of [" + it->second.first +
                       "] does already");
        }
    }
}

void Checker::RecordSection(const ScriptSection& s, int32_t kind, bool installs,
                            const ScriptComponent*) {
    // On the 9x family service sections are registry sections.
    kind = ScriptReader::ParsedKind(kind);
    bool referencesBad = false;
    for (size_t i = 0; i < s.lines.size(); ++i) {
        referencesBad = CheckReferences(s, i, kind) || referencesBad;
    }
    std::vector<ScriptRecord> files;
    std::string log;
    RunState& run = zor::Run();
    run.LogFile = std::make_unique<CapturedLog>(&log);
    int32_t whole = 0;
    if (kind == kFileKind) {
        files = CheckFileLines(s, &log);
    } else {
        std::vector<ScriptRecord> records;
        whole = reader_.Parse(s, kind, &records);
    }
    if (whole < 0 && !referencesBad) {
        FindRefusedLine(s, kind, &log);
    }
    run.LogFile.reset();

    if (kind == kServiceKind) {
        CheckImagePaths(s);
    }
    if (kind == kRegistryKind) {
        CheckRegistryWrites(s, installs);
    }
    if (kind == kFileKind) {
        CheckSourcesAndDestinations(s, files, installs);
    }
}

std::vector<Problem> Checker::Run() {
    if (!index().Has("MANAGERS")) {
        problems_.push_back({0, "MANAGERS", "the script has no [MANAGERS] section"});
    }
    reader_.Walk(*this);
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    return problems_;
}

}  // namespace

std::vector<Problem> CheckScript(const CheckInput& input) {
    SetReadingRun(input.osKind, input.is64, input.sourceDir.empty() ? "A:\\" : input.sourceDir,
                  "C:\\Program Files\\Checked\\");
    Checker checker(input);
    return checker.Run();
}

}  // namespace zor::setup
