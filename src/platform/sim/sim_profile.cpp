#include "platform/sim/sim_profile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_text.h"
#include "platform/text_code.h"

namespace zor::sim {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A header line "[name]" (anything after the last "]" ignored); false for
// any other line, an unclosed "[" included.
bool HeaderName(std::string_view line, std::string_view* name) {
    if (line.empty() || line.front() != '[') {
        return false;
    }
    const size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) {
        return false;
    }
    *name = Trim(line.substr(1, close - 1));
    return true;
}

// One line as the reader returns it: blanks trimmed around the name and the
// value, the first "=" separating them.
std::string Normalise(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::string(line);
    }
    std::string out(Trim(line.substr(0, eq)));
    out += '=';
    out += Trim(line.substr(eq + 1));
    return out;
}

// An entry as the writer stores it: the blanks before the name and before
// the value go, those after them stay (the reader trims them).
std::string NewEntry(std::string_view line) {
    const size_t eq = line.find('=');
    std::string_view name = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    while (!name.empty() && IsBlank(name.front())) {
        name.remove_prefix(1);
    }
    while (!value.empty() && IsBlank(value.front())) {
        value.remove_prefix(1);
    }
    return std::string(name) + "=" + std::string(value);
}

struct IniSection {
    bool hasHeader = false;  // false for the lines before the first header
    std::string name;
    std::vector<std::string> lines;
};

// The file as the writer sees it: sections in order, each line trimmed,
// blank lines gone, comments and lines without "=" kept.
std::vector<IniSection> ParseSections(std::string_view file) {
    if (file.size() >= 3 && std::memcmp(file.data(), "\xEF\xBB\xBF", 3) == 0) {
        file.remove_prefix(3);
    }
    // A file in UTF-16 with its byte-order mark is read as text, as the
    // system reads it, in the ANSI code page.
    std::string decoded;
    if (file.size() >= 2 && (std::memcmp(file.data(), "\xFF\xFE", 2) == 0 ||
                             std::memcmp(file.data(), "\xFE\xFF", 2) == 0)) {
        const bool little = file[0] == '\xFF';
        std::u16string wide;
        wide.reserve(file.size() / 2);
        for (size_t i = 2; i + 1 < file.size(); i += 2) {
            const auto lo = static_cast<unsigned char>(file[little ? i : i + 1]);
            const auto hi = static_cast<unsigned char>(file[little ? i + 1 : i]);
            wide.push_back(static_cast<char16_t>(lo | (hi << 8)));
        }
        decoded = Utf16ToCp1252(wide);
        file = decoded;
    }
    std::vector<IniSection> sections(1);
    size_t pos = 0;
    while (pos < file.size()) {
        size_t end = file.find('\n', pos);
        if (end == std::string_view::npos) {
            end = file.size();
        }
        std::string_view raw = file.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        // A line is text: it ends at a NUL.
        raw = raw.substr(0, raw.find('\0'));
        const std::string_view line = Trim(raw);
        std::string_view name;
        if (HeaderName(line, &name)) {
            IniSection s;
            s.hasHeader = true;
            s.name = std::string(name);
            sections.push_back(std::move(s));
        } else if (!line.empty()) {
            sections.back().lines.push_back(Normalise(line));
        }
    }
    return sections;
}

// Parsed files kept at once; the least recently read goes first. An
// installation reads its script and now and then WININIT.INI.
constexpr size_t kKeptFiles = 8;

}  // namespace

// The profile functions take a bare file name (no directory part, no drive)
// from the Windows directory, not from the current one; any other path is
// taken as it stands.
std::string SimProfile::ProfilePath(const char* fileName) const {
    const std::string name(fileName);
    if (!name.empty() && name.find_first_of("\\/:") == std::string::npos) {
        return m_.windowsDirectory + "\\" + name;
    }
    return name;
}

DWORD SimProfile::WritePrivateProfileSectionA(const char* section, const char* lines,
                                              const char* fileName) {
    if (section == nullptr || fileName == nullptr) {
        return os::kErrorInvalidParameter;
    }
    const std::string path = ProfilePath(fileName);
    const ResolvedPath r = m_.Resolve(path);
    if (r.error != 0) {
        return r.error;
    }
    if (r.writeProtected) {
        return os::kErrorWriteProtect;
    }
    if (r.isDirectory) {
        return os::kErrorAccessDenied;
    }
    // The file is rewritten: a holder must share writing.
    if (r.exists && m_.InUse(r.host, os::kFileShareWrite)) {
        return os::kErrorSharingViolation;
    }
    std::vector<std::string> entries;
    for (const char* p = lines; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        if (std::strchr(p, '=') != nullptr) {
            entries.push_back(NewEntry(p));
        }
    }
    std::vector<IniSection> sections = ParseSections(m_.ReadFile(path).value_or(""));
    IniSection* target = nullptr;
    for (IniSection& s : sections) {
        // An empty name is the lines before the first header, as for reading.
        const bool match =
            *section == '\0' ? !s.hasHeader : s.hasHeader && EqualsNoCase(s.name, section);
        if (match) {
            target = &s;
            break;
        }
    }
    // The lines before the first header are a section only when there are some.
    if (target != nullptr && !target->hasHeader && target->lines.empty()) {
        target = nullptr;
    }
    if (target == nullptr && entries.empty()) {
        return os::kErrorSuccess;  // no section to empty, none made: the file stays as it is
    }
    if (target == nullptr && *section == '\0') {
        target = &sections.front();
    } else if (target == nullptr) {
        IniSection s;
        s.hasHeader = true;
        s.name = section;
        sections.push_back(std::move(s));
        target = &sections.back();
    }
    target->lines = entries;
    std::string out;
    for (const IniSection& s : sections) {
        if (s.hasHeader) {
            out += "[" + s.name + "]\r\n";
        }
        for (const std::string& line : s.lines) {
            out += line + "\r\n";
        }
    }
    Forget(ToLower(r.host.string()));
    return m_.WriteFile(path, out) ? os::kErrorSuccess : os::kErrorAccessDenied;
}

void SimProfile::FlushPrivateProfile(const char* fileName) {
    if (fileName == nullptr) {
        return;
    }
    const ResolvedPath r = m_.Resolve(ProfilePath(fileName));
    if (r.error == 0) {
        Forget(ToLower(r.host.string()));
    }
}

void SimProfile::Forget(const std::string& key) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->key == key) {
            cache_.erase(it);
            return;
        }
    }
}

const SimProfile::ParsedFile* SimProfile::Parsed(const std::filesystem::path& host) {
    FileStamp stamp;
    if (!ReadHostStamp(host, &stamp.host) || !stamp.host.isRegular) {
        return nullptr;
    }
    stamp.machineChange = m_.ChangeSerial(host);
    const std::string key = ToLower(host.string());
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->key != key) {
            continue;
        }
        if (it->stamp == stamp) {
            cache_.splice(cache_.begin(), cache_, it);
            return &cache_.front();
        }
        cache_.erase(it);
        break;
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ParsedFile file;
    file.key = key;
    file.stamp = stamp;
    std::vector<IniSection> sections = ParseSections(bytes);
    // What is kept is made from the lines: the bytes go first, then each
    // section's lines once its text is made, and each text takes no more
    // room than it needs.
    std::string().swap(bytes);
    file.sections.reserve(sections.size());
    for (IniSection& s : sections) {
        Section out;
        size_t size = 0;
        for (const std::string& line : s.lines) {
            size += line.size() + 1;
        }
        out.text.reserve(size);
        for (const std::string& line : s.lines) {
            out.text += line;
            out.text += '\0';
            out.hasComments = out.hasComments || line.front() == ';';
        }
        std::vector<std::string>().swap(s.lines);
        if (!s.hasHeader) {
            file.beforeFirstHeader = std::move(out);
            continue;
        }
        file.firstByName.emplace(ToLower(s.name), file.sections.size());
        file.sections.push_back(std::move(out));
    }
    cache_.push_front(std::move(file));
    if (cache_.size() > kKeptFiles) {
        cache_.pop_back();
    }
    return &cache_.front();
}

DWORD SimProfile::GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                            const char* fileName, DWORD* error) {
    auto answer = [error](DWORD e, DWORD n) {
        if (error) {
            *error = e;
        }
        return n;
    };
    if (buffer == nullptr || size == 0) {
        return answer(os::kErrorInvalidParameter, 0);
    }
    buffer[0] = '\0';
    if (size > 1) {
        buffer[1] = '\0';
    }
    if (section == nullptr || fileName == nullptr) {
        return answer(os::kErrorInvalidParameter, 0);
    }
    const std::string path = ProfilePath(fileName);
    const ResolvedPath r = m_.Resolve(path);
    if (r.error != 0) {
        return answer(r.error, 0);
    }
    if (r.exists && r.isDirectory) {
        return answer(os::kErrorAccessDenied, 0);  // a folder cannot be opened as a file
    }
    if (!r.exists) {
        return answer(os::kErrorFileNotFound, 0);
    }
    if (m_.InUse(r.host, os::kFileShareRead)) {
        return answer(os::kErrorSharingViolation, 0);
    }
    const ParsedFile* parsed = Parsed(r.host);
    if (parsed == nullptr) {
        return answer(os::kErrorFileNotFound, 0);
    }
    // An empty name asks for the lines before the first header; a later
    // section of the same name is never read.
    const Section* found = nullptr;
    if (*section == '\0') {
        found = &parsed->beforeFirstHeader;
    } else if (auto it = parsed->firstByName.find(ToLower(section));
               it != parsed->firstByName.end()) {
        found = &parsed->sections[it->second];
    }
    std::string filtered;
    std::string_view text = "";  // never null: the copies below take its data
    if (found != nullptr) {
        text = found->text;
        const bool keepComments = m_.os.platformId == os::kVerPlatformWin32Windows;
        if (found->hasComments && !keepComments) {
            for (size_t pos = 0; pos < text.size();) {
                const size_t end = text.find('\0', pos) + 1;
                if (text[pos] != ';') {
                    filtered.append(text.substr(pos, end - pos));
                }
                pos = end;
            }
            text = filtered;
        }
    }
    if (size < 2) {
        return answer(0, 0);
    }
    if (text.size() + 2 <= size) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        if (text.empty()) {
            buffer[1] = '\0';
        }
        return answer(0, static_cast<DWORD>(text.size()));
    }
    // Too small (or an exact fit): the lines cut at size - 2, two NULs.
    std::memcpy(buffer, text.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return answer(0, size - 2);
}

}  // namespace zor::sim
