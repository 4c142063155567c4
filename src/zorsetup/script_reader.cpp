/*
 * Turns the text of a setup script into typed file, registry and service records that each know
 * the script lines they came from. SectionIndex scans the text once for headers and line numbers,
 * while ScriptReader::Read fetches a section's lines through the path. Parse joins the two by
 * position, so the nth line read has to be the nth line indexed. Walk visits the sections in a
 * fixed order and hands them to a visitor, and Records is such a walk that collects what Parse
 * yields. The system kind in Run() steers both indexing and parsing, so SetReadingRun has to come
 * before a ScriptReader is built.
 */
#include "zorsetup/script_reader.h"

#include <cstring>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/file_parser.h"
#include "platform/text_case.h"
#include "platform/text_code.h"
#include "registry/key_parser.h"
#include "script/section_names.h"
#include "services/service_parser.h"
#include "vars/variables.h"
#include "zorset.h"

namespace zor::setup {

namespace {

constexpr size_t kServiceNameStart = 14;  // just after "SERVICE_ENTRY_"

// The text the parsers take: count lines of a section from first on, each
// with its terminator.
std::string SectionText(const ScriptSection& s, size_t first, size_t count) {
    std::string text;
    // A count that runs past the end of the section is cut to the lines there are.
    for (size_t i = first; i < first + count && i < s.lines.size(); ++i) {
        text += s.lines[i];
        text += '\0';
    }
    return text;
}

}  // namespace

// One pass over the text. For "[A]", an empty line, ";x" and "k=1", section "a" gets header 1 and
// lines {4}, or {3, 4} when comments are kept. Lines above the first header go to the section
// named "".
SectionIndex::SectionIndex(const std::string& text, bool keepComments) {
    Lines ignored;
    Lines* current = &sections_[""];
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
        // Stored before the byte-order mark is removed and for skipped lines too, so that text_[n
        // - 1] is line n for Text().
        text_.push_back(line);
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);  // a UTF-8 byte-order mark is skipped
        }
        // Only the part before a NUL counts when a line is classified; without one, find gives
        // npos and the whole line is taken.
        const std::string t(Trim(std::string_view(line).substr(0, line.find('\0'))));
        if (!t.empty() && t[0] == '[') {
            // The last bracket closes the header, so "[a]b]" names "a]b" and text after that
            // bracket is dropped. A line with no closing bracket falls through and is indexed as
            // an ordinary line.
            const size_t close = t.rfind(']');
            if (close != std::string::npos && close > 0) {
                const std::string written(Trim(std::string_view(t).substr(1, close - 1)));
                const std::string name = ToLower(written);
                // The key "" is in the map from the start, so it is kept from counting as a
                // repeat.
                const bool repeated = sections_.count(name) && name != "";
                if (!name.empty()) {
                    headers_.push_back({written, number, repeated});
                }
                if (repeated || name.empty()) {
                    current = &ignored;  // a later section of the same name is never read
                    // Emptied at each such header, as these line numbers are thrown away.
                    ignored = Lines();
                } else {
                    current = &sections_[name];
                    current->header = number;
                    current->written = written;
                }
                continue;
            }
        }
        // Skipped lines take no position in the index, which is what LineOf's index counts.
        if (t.empty() || (!keepComments && t[0] == ';')) {
            continue;
        }
        current->lines.push_back(number);
    }
}

const SectionIndex::Lines* SectionIndex::Find(const std::string& name) const {
    auto it = sections_.find(ToLower(name));
    return it == sections_.end() ? nullptr : &it->second;
}

bool SectionIndex::Has(const std::string& name) const {
    return Find(name) != nullptr;
}

int SectionIndex::Header(const std::string& name) const {
    const Lines* s = Find(name);
    return s == nullptr ? 0 : s->header;
}

// Gives 0 for an unknown section, and the header's line when the index is past the section's last
// line, so a message can still point at the section.
int SectionIndex::LineOf(const std::string& name, size_t index) const {
    const Lines* s = Find(name);
    if (s == nullptr) {
        return 0;
    }
    return index < s->lines.size() ? s->lines[index] : s->header;
}

// Gives the spelling from the script's header, since lookup ignores case. Header 0 marks the lines
// above the first header, which have no written name, so the name asked for comes back.
std::string SectionIndex::Written(const std::string& name) const {
    const Lines* s = Find(name);
    return s == nullptr || s->header == 0 ? name : s->written;
}

// Lines count from 1; 0, as LineOf gives for an unknown section, yields an empty string.
std::string SectionIndex::Text(int line) const {
    return line >= 1 && static_cast<size_t>(line) <= text_.size() ? text_[line - 1] : std::string();
}

// Whether comments are indexed is settled here, once. A later change of OsKind does not rebuild
// the index.
ScriptReader::ScriptReader(std::string path, const std::string& text)
    : path_(std::move(path)), index_(text, Is9xFamily(Run().OsKind)) {}

// Presence comes from the index and the lines from the path, so a section can be present and still
// have no lines.
ScriptSection ScriptReader::Read(const std::string& name) const {
    ScriptSection s;
    s.name = name;
    s.present = index_.Has(name);
    std::vector<char> text;
    int32_t length = ReadWholeSection(path_.c_str(), name.c_str(), &text);
    if (length <= 0) {
        return s;
    }
    TruncateSectionAtComment(text.data(), &length);
    // Steps over NUL-terminated lines up to the length left by the call above: "a=1" and "b=2"
    // fill 8 bytes, and i goes 0, 4, 8.
    for (int32_t i = 0; i < length;) {
        const char* line = text.data() + i;
        s.lines.emplace_back(line);
        i += static_cast<int32_t>(std::strlen(line)) + 1;
    }
    return s;
}

// An empty list succeeds with no entries and never reaches the parser. A refused one returns false
// with entries cleared, so a caller may loop over them either way.
bool ScriptReader::ReadList(const ScriptSection& list, std::vector<NameValueEntry>* entries) const {
    // One slot per line is the capacity given to the parser; the resize below cuts it to the count
    // found.
    entries->assign(list.lines.size(), NameValueEntry{});
    const std::string text = SectionText(list, 0, list.lines.size());
    int32_t count = 0;
    if (!text.empty() &&
        ParseNameValueList(text.data(), static_cast<int32_t>(text.size()), entries->data(), &count,
                           static_cast<int32_t>(entries->size())) < 0) {
        entries->clear();
        return false;
    }
    entries->resize(static_cast<size_t>(count));
    return true;
}

int32_t ScriptReader::ParsedKind(int32_t kind) {
    // On the 9x family service sections are registry sections.
    return kind == kServiceKind && Is9xFamily(Run().OsKind) ? kRegistryKind : kind;
}

// Appends the records of lines first to first + count and returns the parser's result; when that
// is negative, nothing has been appended. The count sizes the output arrays, so it must be a real
// number of lines.
int32_t ScriptReader::Parse(const ScriptSection& s, int32_t kind, size_t first, size_t count,
                            std::vector<ScriptRecord>* records) const {
    kind = ParsedKind(kind);
    const std::string text = SectionText(s, first, count);
    const int32_t length = static_cast<int32_t>(text.size());
    const int32_t capacity = static_cast<int32_t>(count) + 1;
    const std::string section = index_.Written(s.name);
    // Positions in the slice start at 0, so first is added to get back to positions in the
    // section.
    auto lineOf = [&](size_t i) { return index_.LineOf(s.name, first + i); };
    int32_t n = 0;
    if (kind == kFileKind) {
        std::vector<FileData> files(static_cast<size_t>(capacity), FileData{});
        const int32_t r =
            ExtractFileDataFromSectionData(text.data(), length, files.data(), &n, capacity);
        // One record per line.
        for (int32_t i = 0; r >= 0 && i < n; ++i) {
            records->push_back({kFileKind, section, {lineOf(i)}, files[i]});
        }
        return r;
    }
    if (kind == kRegistryKind) {
        std::vector<KeyData> keys(static_cast<size_t>(capacity), KeyData{});
        const int32_t r =
            ExtractKeyDataFromSectionData(text.data(), length, keys.data(), &n, capacity);
        if (r < 0) {
            return r;
        }
        // A KEY line starts a record, each line below it is one of its
        // fields (every line holds one "=" in a section the parser took).
        int32_t key = -1;
        // With KEY lines at 10 and 12 and a field at 11, record 0 gets {10, 11} and record 1 gets
        // {12}.
        std::vector<std::vector<int>> lines(static_cast<size_t>(n));
        for (size_t i = 0; i < count && first + i < s.lines.size(); ++i) {
            if (s.lines[first + i].compare(0, 4, "KEY=") == 0) {
                ++key;
            }
            // Lines above the first KEY belong to no record, and the upper bound keeps the index
            // inside the array should the KEY lines outnumber the parser's keys.
            if (key >= 0 && key < n) {
                lines[key].push_back(lineOf(i));
            }
        }
        for (int32_t k = 0; k < n; ++k) {
            records->push_back({kRegistryKind, section, lines[k], keys[k]});
        }
        return r;
    }
    std::vector<ServiceData> services(1, ServiceData{});
    // The service's name follows "SERVICE_ENTRY_" up to the next "_"; a
    // section named otherwise (or not at all) gives none.
    const std::string name =
        s.name.size() > kServiceNameStart ? s.name.substr(kServiceNameStart) : std::string();
    // From "SERVICE_ENTRY_alpha_X" this takes "alpha". It is filled in before the parser is handed
    // the same struct.
    CopyField(services[0].SrvName, sizeof services[0].SrvName, name.substr(0, name.find('_')));
    const int32_t r =
        ExtractServiceDataFromSectionData(text.data(), length, services.data(), &n, 1);
    // There is room for one service only, so a section gives at most one record, and that record
    // owns all the lines of the slice.
    if (r >= 0 && n == 1) {
        std::vector<int> lines;
        for (size_t i = 0; i < count && first + i < s.lines.size(); ++i) {
            lines.push_back(lineOf(i));
        }
        records->push_back({kServiceKind, section, lines, services[0]});
    }
    return r;
}

// Sections that are absent or empty are passed over silently. The visitor gets the kind as asked
// for; the 9x mapping is made later, in Parse.
void ScriptReader::WalkKind(ScriptVisitor& visitor, const std::string& prefix, int32_t kind,
                            bool installs, const ScriptComponent* owner) const {
    for (const std::string& suffix : SectionSuffixes()) {
        const ScriptSection s = Read(SectionName(prefix, suffix));
        if (!s.lines.empty()) {
            visitor.RecordSection(s, kind, installs, owner);
        }
    }
}

// The component is announced before its sections. It is a local of Walk, so a visitor must not
// keep the pointer after the call.
void ScriptReader::WalkComponent(ScriptVisitor& visitor, const ScriptSection& list, size_t entry,
                                 const ScriptComponent& c) const {
    visitor.Component(list, entry, c);
    WalkKind(visitor, c.filePrefix, kFileKind, true, &c);
    WalkKind(visitor, c.servicePrefix, kServiceKind, true, &c);
}

void ScriptReader::Walk(ScriptVisitor& visitor) const {
    const ScriptSection managerList = Read("MANAGERS");
    std::vector<NameValueEntry> managers;
    if (!ReadList(managerList, &managers)) {
        // A refused list leaves no entries, so its loop does nothing and the walk goes on with the
        // rest.
        visitor.ListRefused(managerList, false);
    }
    for (size_t m = 0; m < managers.size(); ++m) {
        // Only the exact value "1" selects an entry. A manager passed over here takes its plugins
        // with it, because their list is read further down in this loop.
        if (std::strcmp(managers[m].value, "1") != 0) {
            continue;
        }
        const std::string name = managers[m].name;
        const ScriptComponent manager{name, true, KindPrefix("MANAGER", name.c_str()),
                                      KindPrefix("SERVICE_ENTRY", name.c_str()),
                                      PluginListSection(name.c_str())};
        WalkComponent(visitor, managerList, m, manager);
        const ScriptSection pluginList = Read(manager.pluginList);
        std::vector<NameValueEntry> plugins;
        if (!ReadList(pluginList, &plugins)) {
            visitor.ListRefused(pluginList, true);
        }
        for (size_t p = 0; p < plugins.size(); ++p) {
            if (std::strcmp(plugins[p].value, "1") != 0) {
                continue;
            }
            const std::string plugin = plugins[p].name;
            // A plugin has no plugin list of its own, so nesting ends at this level.
            const ScriptComponent c{plugin, false, KindPrefix("PLUGIN", plugin.c_str()),
                                    KindPrefix("SERVICE_ENTRY", plugin.c_str()), ""};
            WalkComponent(visitor, pluginList, p, c);
        }
    }
    // These sections belong to no component, hence the null owner, and only the first of the five
    // is marked as installing.
    WalkKind(visitor, "REGISTRY_ENTRIES_", kRegistryKind, true, nullptr);
    WalkKind(visitor, "UNINSTALL_REGISTRY_ENTRIES_", kRegistryKind, false, nullptr);
    WalkKind(visitor, "UNINSTALL_FILES_", kFileKind, false, nullptr);
    WalkKind(visitor, "UPGRADE_DELETE_REGISTRY_ENTRIES_", kRegistryKind, false, nullptr);
    WalkKind(visitor, "UPGRADE_DELETE_FILES_", kFileKind, false, nullptr);
}

// Parse's result is not looked at, so a refused section adds no records and the walk continues.
std::vector<ScriptRecord> ScriptReader::Records() const {
    class Collector : public ScriptVisitor {
      public:
        explicit Collector(const ScriptReader& reader) : reader_(reader) {}
        void RecordSection(const ScriptSection& s, int32_t kind, bool,
                           const ScriptComponent* owner) override {
            const size_t first = records.size();
            reader_.Parse(s, kind, &records);
            // Starts at the first record this section added, so that earlier ones keep their
            // owner. Registry and service records are left as parsed.
            for (size_t i = first; owner != nullptr && i < records.size(); ++i) {
                if (auto* file = std::get_if<FileData>(&records[i].data)) {
                    CopyField(file->OwnerName, sizeof file->OwnerName, owner->name);
                    file->IsManagerFile = owner->isManager ? 1 : 0;
                }
            }
        }
        std::vector<ScriptRecord> records;

      private:
        const ScriptReader& reader_;
    } collector(*this);
    Walk(collector);
    // The records are a member of the collector, not a local variable, so without the move they
    // would be copied.
    return std::move(collector.records);
}

// Writes the shared run state; the flags are replaced as a whole, not added to those already set.
void SetReadingRun(int32_t osKind, bool is64, const std::string& sourceDir,
                   const std::string& destDir) {
    RunState& run = Run();
    run.OsKind = osKind;
    run.Is64BitWindows = is64 ? 1 : 0;
    run.SetupFlags = ZORSETUP_EXECUTE_COPYFILES_OPERATIONS |
                     ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
                     ZORSETUP_EXECUTE_REGISTRY_OPERATIONS;
    CopyField(run.SourcePath, sizeof run.SourcePath, sourceDir);
    CopyField(run.DestPath, sizeof run.DestPath, destDir);
}

ReadingVariables::ReadingVariables(
    const std::vector<std::pair<std::string, std::string>>& defines) {
    for (const auto& [name, value] : defines) {
        // Only names whose definition succeeded are remembered, so the destructor deletes no
        // others. The variables last as long as this object, which has to outlive the reading that
        // uses them.
        if (DefineSetupVariable(name.c_str(), value.c_str(), 1)) {
            names_.push_back(name);
        }
    }
}

ReadingVariables::~ReadingVariables() {
    for (const std::string& name : names_) {
        DeleteSetupVariable(name.c_str());
    }
}

}  // namespace zor::setup
