#include "zorsetup/check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <memory>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "base/section_text.h"
#include "files/file_parser.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "registry/key_parser.h"
#include "script/section_names.h"
#include "services/service_parser.h"
#include "vars/variables.h"
#include "zorsetup/progress.h"

namespace zor::setup {

namespace {

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return std::string();
    }
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Where each section of the file and each of its lines are, by the rules
// of the system's section reader: the first section of a name counts,
// blank lines and (on NT) comment lines are not returned.
struct SectionLines {
    int header = 0;
    std::vector<int> lines;  // file line of each line the reader returns
};

std::map<std::string, SectionLines> MapSections(const std::string& text, bool keepComments) {
    std::map<std::string, SectionLines> sections;
    SectionLines* current = nullptr;
    SectionLines ignored;
    size_t start = 0;
    int number = 0;
    sections[""].header = 0;
    current = &sections[""];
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
        const std::string t = Trim(line);
        if (!t.empty() && t[0] == '[') {
            const size_t close = t.find(']');
            if (close != std::string::npos) {
                const std::string name = ToLower(Trim(t.substr(1, close - 1)));
                if (sections.count(name) && name != "") {
                    current = &ignored;  // a later section of the same name is never read
                    ignored = SectionLines();
                } else {
                    current = &sections[name];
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
    return sections;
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

class Checker {
  public:
    explicit Checker(const CheckInput& in)
        : in_(in), map_(MapSections(in.scriptText, Is9xFamily(in.osKind))) {}

    std::vector<Problem> Run();

  private:
    struct Section {
        std::string name;
        std::vector<std::string> lines;  // as the reader returns them
        bool present = false;
    };
    Section Read(const std::string& name);
    int LineOf(const Section& s, size_t index) const;
    void Report(const Section& s, int line, const std::string& text) {
        problems_.push_back({line, s.name, text});
    }
    // %name% references that name no variable; true when there were any.
    bool CheckReferences(const Section& s, size_t index, int32_t kind);
    std::vector<NameValueEntry> ReadList(const std::string& name, bool plugins);
    void CheckKind(const std::string& prefix, int32_t kind, bool installs);
    void CheckRecordSection(const Section& s, int32_t kind, bool installs);
    bool SectionExists(const std::string& prefix) const;

    const CheckInput& in_;
    std::map<std::string, SectionLines> map_;
    std::vector<Problem> problems_;
    std::map<std::string, std::pair<std::string, int>> destinations_;  // by folded path
};

Checker::Section Checker::Read(const std::string& name) {
    Section s;
    s.name = name;
    s.present = map_.count(ToLower(name)) > 0;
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
    auto it = map_.find(ToLower(s.name));
    if (it == map_.end()) {
        return 0;
    }
    return index < it->second.lines.size() ? it->second.lines[index] : it->second.header;
}

bool Checker::CheckReferences(const Section& s, size_t index, int32_t kind) {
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

std::vector<NameValueEntry> Checker::ReadList(const std::string& name, bool plugins) {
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
        for (size_t i = 0; i < s.lines.size(); ++i) {
            if (std::count(s.lines[i].begin(), s.lines[i].end(), '=') != 1) {
                Report(s, LineOf(s, i),
                       plugins ? "not a name=value line: the engine refuses the whole script "
                                 "(error -10)"
                               : "not a name=value line: the engine ignores every manager of "
                                 "this list");
            }
        }
        return {};
    }
    entries.resize(static_cast<size_t>(count));
    return entries;
}

bool Checker::SectionExists(const std::string& prefix) const {
    for (const std::string& suffix : SectionSuffixes()) {
        if (map_.count(ToLower(SectionName(prefix, suffix)))) {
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
    auto parse = [&](size_t lines, std::vector<FileData>* files,
                     std::vector<KeyData>* keys) -> int32_t {
        std::string text;
        for (size_t i = 0; i < lines; ++i) {
            text += s.lines[i];
            text += '\0';
        }
        const int32_t length = static_cast<int32_t>(text.size());
        const int32_t capacity = static_cast<int32_t>(lines) + 1;
        int32_t count = 0;
        if (kind == kFileKind) {
            files->assign(static_cast<size_t>(capacity), FileData{});
            const int32_t r = ExtractFileDataFromSectionData(text.data(), length, files->data(),
                                                             &count, capacity);
            files->resize(static_cast<size_t>(count));
            return r;
        }
        if (kind == kRegistryKind) {
            keys->assign(static_cast<size_t>(capacity), KeyData{});
            const int32_t r =
                ExtractKeyDataFromSectionData(text.data(), length, keys->data(), &count, capacity);
            keys->resize(static_cast<size_t>(count));
            return r;
        }
        std::vector<ServiceData> services(1);
        // The service's name follows "SERVICE_ENTRY_"; a section named
        // otherwise (or not at all) gives none.
        const std::string name = s.name.size() > 14 ? s.name.substr(14) : std::string();
        CopyField(services[0].SrvName, sizeof services[0].SrvName, name.substr(0, name.find('_')));
        return ExtractServiceDataFromSectionData(text.data(), length, services.data(), &count, 1);
    };

    bool referencesBad = false;
    for (size_t i = 0; i < s.lines.size(); ++i) {
        referencesBad = CheckReferences(s, i, kind) || referencesBad;
    }
    std::vector<FileData> files;
    std::vector<int> fileLines;  // the line of each file record
    std::vector<KeyData> keys;
    std::string log;
    RunState& run = zor::Run();
    run.LogFile = std::make_unique<CapturedLog>(&log);
    int32_t whole = 0;
    if (kind == kFileKind) {
        // Every file line stands alone: each is judged by itself.
        for (size_t i = 0; i < s.lines.size(); ++i) {
            Section one;
            one.name = s.name;
            one.lines = {s.lines[i]};
            std::string text = s.lines[i];
            text += '\0';
            FileData record{};
            int32_t count = 0;
            log.clear();
            if (ExtractFileDataFromSectionData(text.data(), static_cast<int32_t>(text.size()),
                                               &record, &count, 1) < 0 ||
                count != 1) {
                bool undefined = false;
                for (const Problem& p : problems_) {
                    undefined = undefined || (p.line == LineOf(s, i) && p.section == s.name);
                }
                if (!undefined) {
                    std::string why = LastLogLine(log);
                    if (why.empty()) {
                        why = Explain(kind, false, s.lines[i]);
                    }
                    Report(s, LineOf(s, i),
                           "the engine refuses this file line" + (why.empty() ? "" : ": " + why));
                }
                continue;
            }
            files.push_back(record);
            fileLines.push_back(LineOf(s, i));
        }
    } else {
        whole = parse(s.lines.size(), &files, &keys);
    }
    if (whole < 0 && !referencesBad) {
        // The shortest run of lines the parser refuses ends at the culprit.
        for (size_t n = 1; n <= s.lines.size(); ++n) {
            log.clear();
            std::vector<FileData> f;
            std::vector<KeyData> k;
            if (parse(n, &f, &k) < 0) {
                std::string why = LastLogLine(log);
                if (why.empty()) {
                    why = Explain(kind, service, s.lines[n - 1]);
                }
                Report(s, LineOf(s, n - 1),
                       "the engine refuses this record" + (why.empty() ? "" : ": " + why));
                break;
            }
        }
    }
    run.LogFile.reset();

    if (service) {
        size_t images = 0;
        for (const std::string& line : s.lines) {
            images += line.compare(0, 10, "ImagePath=") == 0 ? 1 : 0;
        }
        if (images != 1) {
            auto it = map_.find(ToLower(s.name));
            Report(s, it == map_.end() ? 0 : it->second.header,
                   "a service section needs exactly one ImagePath line, this one has " +
                       std::to_string(images) + ": the engine refuses the script");
        }
    }
    if (kind == kRegistryKind) {
        // What parses but fails when written: a root the engine does not
        // know, a type it does not write.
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
    if (whole < 0 || kind != kFileKind) {
        return;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const FileData& f = files[i];
        const int line = fileLines[i];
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

std::vector<Problem> Checker::Run() {
    const std::vector<NameValueEntry> managers = ReadList("MANAGERS", false);
    if (!map_.count("managers")) {
        problems_.push_back({0, "MANAGERS", "the script has no [MANAGERS] section"});
    }
    const Section managerList = Read("MANAGERS");
    for (size_t m = 0; m < managers.size(); ++m) {
        const std::string name = managers[m].name;
        if (std::strcmp(managers[m].value, "1") != 0) {
            continue;
        }
        const std::string files = KindPrefix("MANAGER", name.c_str());
        const std::string services = KindPrefix("SERVICE_ENTRY", name.c_str());
        const std::string pluginList = PluginListSection(name.c_str());
        if (!SectionExists(files) && !SectionExists(services) && !map_.count(ToLower(pluginList))) {
            Report(managerList, LineOf(managerList, m),
                   "manager " + name + " has no section for this system (" + files + "*, " +
                       services + "*, " + pluginList + ")");
        }
        CheckKind(files, kFileKind, true);
        CheckKind(services, kServiceKind, true);
        const Section pluginSection = Read(pluginList);
        const std::vector<NameValueEntry> plugins = ReadList(pluginList, true);
        for (size_t p = 0; p < plugins.size(); ++p) {
            const std::string plugin = plugins[p].name;
            if (std::strcmp(plugins[p].value, "1") != 0) {
                continue;
            }
            const std::string pluginFiles = KindPrefix("PLUGIN", plugin.c_str());
            const std::string pluginServices = KindPrefix("SERVICE_ENTRY", plugin.c_str());
            if (!SectionExists(pluginFiles) && !SectionExists(pluginServices)) {
                Report(pluginSection, LineOf(pluginSection, p),
                       "plug-in " + plugin + " has no section for this system (" + pluginFiles +
                           "*, " + pluginServices + "*)");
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
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    return problems_;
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
    CopyField(run.DestPath, sizeof run.DestPath, "C:\\Program Files\\Checked\\");
    // The parsers expand the variables the install would have.
    for (const auto& [name, value] : input.defined) {
        DefineSetupVariable(name.c_str(), value.c_str(), 1);
    }
    Checker checker(input);
    std::vector<Problem> problems = checker.Run();
    for (const auto& [name, value] : input.defined) {
        DeleteSetupVariable(name.c_str());
    }
    return problems;
}

}  // namespace zor::setup
