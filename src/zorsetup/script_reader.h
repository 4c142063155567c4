// The installation script as the engine reads it, for the commands that
// look at a script without running it (check, roundtrip): the engine's
// section reader, record parsers and variable expansion over the current
// platform and run state, the walk over the sections an operation reads,
// and one index of where each section and each of its lines stand in the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/section_text.h"
#include "base/service_data.h"
#include "files/file_data.h"
#include "registry/key_data.h"

namespace zor::setup {

// Where each section of a script file and each of its lines are, by the
// rules of the system's section reader: a line ends at a NUL, a header is
// "[" up to the last "]", the first section of a name counts, blank lines
// and (unless kept) comment lines are not returned.
class SectionIndex {
  public:
    SectionIndex() = default;
    SectionIndex(const std::string& text, bool keepComments);

    // Names are matched without regard to letter case.
    bool Has(const std::string& name) const;
    // The file line of the section's header; 0 when there is none.
    int Header(const std::string& name) const;
    // The file line of the index-th line the reader returns of a section;
    // the header's line past its last line, 0 when there is no section.
    int LineOf(const std::string& name, size_t index) const;
    // The section's name as the file writes it; name itself when absent.
    std::string Written(const std::string& name) const;
    // The text of a file line (1-based), without its line break.
    std::string Text(int line) const;
    size_t LineCount() const { return text_.size(); }

    // Every section header in file order: the name as written, its line,
    // and whether an earlier section has that name (then never read).
    struct HeaderLine {
        std::string written;
        int line = 0;
        bool repeated = false;
    };
    const std::vector<HeaderLine>& Headers() const { return headers_; }

  private:
    struct Lines {
        int header = 0;
        std::string written;
        std::vector<int> lines;  // file line of each line the reader returns
    };
    const Lines* Find(const std::string& name) const;
    std::map<std::string, Lines> sections_;  // by folded name
    std::vector<std::string> text_;          // the file's lines
    std::vector<HeaderLine> headers_;
};

// One section as the engine's section reader returns it.
struct ScriptSection {
    std::string name;                // as the reading names it
    std::vector<std::string> lines;  // one per line the reader returns
    bool present = false;            // the file has a section of this name
};

// A record the engine's parser made of a script section, with where it
// stands: the section as the file writes it and the file lines it was made
// of (a file line; a KEY line, then one line per field; every line of a
// service section).
struct ScriptRecord {
    int32_t kind = 0;  // kFileKind, kRegistryKind or kServiceKind (as parsed)
    std::string section;
    std::vector<int> lines;
    std::variant<FileData, KeyData, ServiceData> data;

    int line() const { return lines.empty() ? 0 : lines.front(); }
};

// An enabled manager or plug-in of the script.
struct ScriptComponent {
    std::string name;
    bool isManager = true;
    std::string filePrefix;     // MANAGER_<name>_ or PLUGIN_<name>_
    std::string servicePrefix;  // SERVICE_ENTRY_<name>_
    std::string pluginList;     // MANAGER_PLUGINS_<name>; empty for a plug-in
};

// What a walk over the script meets, in the engine's reading order.
class ScriptVisitor {
  public:
    virtual ~ScriptVisitor() = default;
    // A name=value list the engine's parser refuses (MANAGERS, or the
    // plug-in list of a manager): the walk goes on as if it were empty.
    virtual void ListRefused(const ScriptSection& /*list*/, bool /*plugins*/) {}
    // An enabled manager or plug-in: the list that names it and its entry.
    virtual void Component(const ScriptSection& /*list*/, size_t /*entry*/,
                           const ScriptComponent& /*c*/) {}
    // A record section with lines, as kind file, registry or service;
    // installs: whether an install writes what it names (false for the
    // uninstall's and the upgrade's deletion sections). owner: the manager
    // or plug-in whose section it is, null for the global ones.
    virtual void RecordSection(const ScriptSection& s, int32_t kind, bool installs,
                               const ScriptComponent* owner) = 0;
};

class ScriptReader {
  public:
    // path: the script as the engine is given it (this platform's path);
    // text: the file's bytes, for the line numbers. The run state's system
    // is set (SetReadingRun) before the reader is made.
    ScriptReader(std::string path, const std::string& text);

    const SectionIndex& index() const { return index_; }
    const std::string& path() const { return path_; }

    // A section through the engine's section reader.
    ScriptSection Read(const std::string& name) const;
    // The entries of a name=value list, parsed by the engine's parser;
    // false (no entries) when the parser refuses the list.
    bool ReadList(const ScriptSection& list, std::vector<NameValueEntry>* entries) const;
    // Parses count lines of a section from its line first with the
    // engine's parser of kind (a service section is a registry section on
    // the 9x family), appending the records to *records when it succeeds.
    // The parser's result.
    int32_t Parse(const ScriptSection& s, int32_t kind, size_t first, size_t count,
                  std::vector<ScriptRecord>* records) const;
    int32_t Parse(const ScriptSection& s, int32_t kind, std::vector<ScriptRecord>* records) const {
        return Parse(s, kind, 0, s.lines.size(), records);
    }
    // The kind a section of kind is parsed as on the run's system.
    static int32_t ParsedKind(int32_t kind);

    // Every section the operations read on the run's system: the enabled
    // managers and plug-ins in list order (each one's files and services,
    // a manager's plug-ins after them), then the global registry sections,
    // the uninstall's and the upgrade's.
    void Walk(ScriptVisitor& visitor) const;
    // Every record of those sections with where it stands; the files of a
    // manager or plug-in tagged with their owner, as the engine tags them.
    std::vector<ScriptRecord> Records() const;

  private:
    void WalkKind(ScriptVisitor& visitor, const std::string& prefix, int32_t kind, bool installs,
                  const ScriptComponent* owner) const;
    void WalkComponent(ScriptVisitor& visitor, const ScriptSection& list, size_t entry,
                       const ScriptComponent& c) const;

    std::string path_;
    SectionIndex index_;
};

// Sets the run state the engine's reading depends on: the system, every
// record kind's gate, the source and destination directories (each ending
// in a backslash).
void SetReadingRun(int32_t osKind, bool is64, const std::string& sourceDir,
                   const std::string& destDir);

// Setup variables defined in the engine's table for one reading, deleted
// again when the object goes.
class ReadingVariables {
  public:
    explicit ReadingVariables(const std::vector<std::pair<std::string, std::string>>& defines);
    ~ReadingVariables();
    ReadingVariables(const ReadingVariables&) = delete;
    ReadingVariables& operator=(const ReadingVariables&) = delete;

  private:
    std::vector<std::string> names_;
};

}  // namespace zor::setup
