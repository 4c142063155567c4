/*
 * Turns the text of a section into FileData records, one per line. A line is cut at its "=" signs:
 * the text before goes to the source step, the rest to the destination step, and both write into
 * the same record. Paths are expanded first, then relative directories are placed below the source
 * or destination path held in the run state; a SourceInf value is split into two INF paths
 * instead. Records go straight into the caller's array, but *count moves only after the whole
 * section has parsed, so records of a failed section stay outside the counted range.
 */
#include "files/file_parser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/runstate.h"
#include "platform/text_case.h"
#include "base/section_text.h"
#include "vars/expand.h"

namespace zor {

namespace {

// The directory and file name of a script path, as one text.
bool ExpandToPath(const std::string& token, char* out) {
    char directory[kExpandBufferSize] = "";
    char fileName[kExpandBufferSize] = "";
    if (!ExpandScriptPath(token.c_str(), directory, fileName)) {
        return false;
    }
    // The full kExpandBufferSize range is cleared, so out must have that much room however short
    // the path is.
    std::memset(out, 0, kExpandBufferSize);
    std::snprintf(out, kExpandBufferSize, "%s%s", directory, fileName);
    return true;
}

// A directory written relative ("bin\\") lies below the run's source or
// destination directory, not below whatever the process's current directory
// is. False when the joined path does not fit the field.
bool AnchorRelative(char* directory, size_t size, const char* base) {
    // A leading backslash or a colon in second place counts as absolute. The test of directory[0]
    // keeps an empty string from being read past its terminator.
    const bool absolute = directory[0] == '\\' || (directory[0] != '\0' && directory[1] == ':');
    if (directory[0] == '\0' || absolute || base[0] == '\0') {
        return true;
    }
    // No separator is inserted, so base has to end with a backslash: "C:\app\" and "bin\" give
    // "C:\app\bin\". The size includes the terminator, so a 261-byte field takes at most 260
    // characters.
    const std::string joined = std::string(base) + directory;
    if (joined.size() >= size) {
        return false;
    }
    std::memcpy(directory, joined.c_str(), joined.size() + 1);
    return true;
}

}  // namespace

int32_t MyTokenize(const char* text, std::vector<std::string>* tokens, const char* delimiters) {
    try {
        if (text == nullptr || tokens == nullptr || delimiters == nullptr) {
            return 1;
        }
        const std::string_view s(text);
        size_t pos = 0;
        // Runs of delimiters are skipped as one, so no empty token is produced: "a,,b" split at
        // "," gives "a" and "b". After the last token pos is npos, and the next search from there
        // finds nothing and ends the loop.
        while ((pos = s.find_first_not_of(delimiters, pos)) != std::string_view::npos) {
            const size_t end = s.find_first_of(delimiters, pos);
            tokens->emplace_back(s.substr(pos, end == std::string_view::npos ? end : end - pos));
            pos = end;
        }
        return 1;
    } catch (...) {
        LogF(1, 6, "[<MyTokenize>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

int32_t ExtractInfFullPathsFromString(const char* value, char* protocolInf, char* miniportInf) {
    try {
        if (value == nullptr || protocolInf == nullptr || miniportInf == nullptr) {
            return 0;
        }
        std::vector<std::string> tokens;
        // Quotes and spaces separate as well as commas, so "p.inf", "m.inf" gives exactly two
        // tokens without their quotes. The order matters: the first is the protocol INF, the
        // second the miniport INF.
        if (!MyTokenize(value, &tokens, ",: ;\"") || tokens.size() != 2) {
            LogF(1, 6, "[<ExtractInfFullPathsFromString>%s: Can't extract Inf paths from %s]",
                 "ERROR", value);
            return 0;
        }
        char* const paths[2] = {protocolInf, miniportInf};
        for (int i = 0; i < 2; ++i) {
            if (!ExpandToPath(tokens[i], paths[i])) {
                LogF(1, 6, "[<ExtractInfFullPathsFromString>%s: Can't get file path/name from %s]",
                     "ERROR", tokens[i].c_str());
                return 0;
            }
        }
        return 1;
    } catch (...) {
        LogF(1, 6, "[<ExtractInfFullPathsFromString>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

int32_t ExtractFileDataFromSectionData(const char* text, int32_t length, FileData* records,
                                       int32_t* count, int32_t capacity) {
    try {
        const int32_t checked = CheckSectionArguments(text, length, records, count);
        if (checked <= 0) {
            return checked;
        }
        const RunState& run = Run();
        int32_t equals = 0;
        int32_t lines = 0;
        bool customName = false;
        std::string pendingName;
        std::string part;  // one line's name or value, its room kept from line to line
        // The source of a line: the text before one of its "=" (a line with
        // two takes the text between them last).
        auto source = [&](FileData& r) {
            ++equals;
            if (StartsWithNoCase(part, "CustomServiceName")) {
                r.HasCustomServiceName = 1;
                // This is not reset within the section: from this line on, the text after the last
                // "=" goes to pendingName instead of a destination.
                customName = true;
            }
            if (StartsWithNoCase(part, "SourceInf")) {
                r.EntryKind = InfPairEntry;
                return true;
            }
            r.EntryKind = FileEntry;
            r.SourceDir[0] = r.SourceName[0] = '\0';
            if (!ExpandScriptPath(part.c_str(), r.SourceDir, r.SourceName)) {
                return false;
            }
            // A bare file name has no directory of its own and is taken from the run's source
            // path.
            if (r.SourceDir[0] == '\0') {
                CopyField(r.SourceDir, sizeof r.SourceDir, run.SourcePath);
                return true;
            }
            return AnchorRelative(r.SourceDir, sizeof r.SourceDir, run.SourcePath);
        };
        // The destination of a line: the text after its last "=".
        auto destination = [&](FileData& r) {
            ++lines;
            if (customName) {
                // Cut to 99 characters, which leaves room for the terminator in the 100-byte
                // field.
                pendingName = part.substr(0, sizeof r.CustomServiceName - 1);
                return true;
            }
            if (r.EntryKind == InfPairEntry) {
                if (!ExtractInfFullPathsFromString(part.c_str(), r.ProtocolInf, r.MiniportInf)) {
                    return false;
                }
            } else {
                r.DestDir[0] = r.DestName[0] = '\0';
                if (!ExpandScriptPath(part.c_str(), r.DestDir, r.DestName) ||
                    !AnchorRelative(r.DestDir, sizeof r.DestDir, run.DestPath)) {
                    return false;
                }
            }
            if (r.DestDir[0] == '\0') {
                CopyField(r.DestDir, sizeof r.DestDir, run.DestPath);
            }
            r.InstallFile = 1;
            r.OwnerName[0] = '\0';
            return true;
        };
        // lines grows only in the destination step, so both steps of a line see the same record.
        // With *count 3 and capacity 5, two lines fill records 3 and 4, and a third stops the
        // parse.
        const bool parsed = ForEachSectionLine(text, length, [&](const SectionLine& line) {
            // Each line fills the record of its index; never beyond the array.
            if (lines >= capacity - *count) {
                return false;
            }
            FileData& r = records[*count + lines];
            int32_t start = 0;
            for (int32_t i = 0; i < line.size; ++i) {
                if (line.text[i] == '=') {
                    part.assign(line.text + start, static_cast<size_t>(i - start));
                    start = i + 1;
                    if (!source(r)) {
                        return false;
                    }
                }
            }
            // What follows the last "=" is the destination: "a.dll=bin\" gives the source "a.dll"
            // and the destination "bin\".
            part.assign(line.text + start, static_cast<size_t>(line.size - start));
            return destination(r);
        });
        // The totals have to match: two lines with a single "=" between them give 1 against 2, and
        // the section is rejected.
        if (!parsed || equals != lines) {
            return -1;
        }
        // The name is applied after the loop because the INF pair lines it belongs to can come
        // before it. Only the INF pairs of this section receive it; records from earlier calls lie
        // below *count and are not touched.
        if (customName) {
            for (int32_t k = 0; k < lines; ++k) {
                FileData& r = records[*count + k];
                if (r.EntryKind == InfPairEntry) {
                    r.HasCustomServiceName = 1;
                    CopyField(r.CustomServiceName, sizeof r.CustomServiceName, pendingName);
                }
            }
        }
        *count += lines;
        return lines;
    } catch (...) {
        return -1;
    }
}

}  // namespace zor
