#include "platform/profile_model.h"

#include <cstring>

#include "platform/text_1252.h"
#include "platform/text_case.h"
#include "platform/text_code.h"

namespace zor::os {

namespace {

// What the reader trims around names, values and headers: the blanks and
// the other white space controls, and ^Z (an old end-of-file mark, so that
// a last line holding it is blank).
std::string_view Trim(std::string_view s) {
    return zor::Trim(s, " \t\n\v\f\r\x1A");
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

}  // namespace

std::vector<ProfileSection> ParseProfileSections(std::string_view file, ProfileUse use) {
    // Text with a byte-order mark is read in its encoding and handed out in
    // the ANSI code page, as the system reads it.
    std::string decoded;
    if (file.size() >= 3 && std::memcmp(file.data(), "\xEF\xBB\xBF", 3) == 0) {
        if (use == ProfileUse::kRead) {
            decoded = Utf16ToCp1252(Utf8ToUtf16(file.substr(3)));
            file = decoded;
        } else {
            file.remove_prefix(3);
        }
    } else if (file.size() >= 2 && (std::memcmp(file.data(), "\xFF\xFE", 2) == 0 ||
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
    std::vector<ProfileSection> sections(1);
    size_t pos = 0;
    while (pos < file.size()) {
        // A line ends at LF, at CR LF, or at a CR alone.
        size_t end = file.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            end = file.size();
        }
        std::string_view raw = file.substr(pos, end - pos);
        pos = end + 1;
        if (end < file.size() && file[end] == '\r' && pos < file.size() && file[pos] == '\n') {
            ++pos;
        }
        // A line is text: it ends at a NUL.
        raw = raw.substr(0, raw.find('\0'));
        const std::string_view line = Trim(raw);
        std::string_view name;
        if (HeaderName(line, &name)) {
            ProfileSection s;
            s.hasHeader = true;
            s.name = std::string(name);
            sections.push_back(std::move(s));
        } else if (!line.empty()) {
            sections.back().lines.push_back(Normalise(line));
        }
    }
    return sections;
}

ProfileFile::ProfileFile(std::string_view bytes) {
    std::vector<ProfileSection> sections = ParseProfileSections(bytes, ProfileUse::kRead);
    // What is kept is made from the lines: each section's lines go once its
    // text is made, and each text takes no more room than it needs.
    sections_.reserve(sections.size());
    for (ProfileSection& s : sections) {
        Lines out;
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
            beforeFirstHeader_ = std::move(out);
            continue;
        }
        firstByName_.emplace(ToLower(s.name), sections_.size());
        sections_.push_back(std::move(out));
    }
}

DWORD ProfileFile::Section(const char* section, char* buffer, DWORD size, bool keepComments) const {
    if (buffer == nullptr || size < 2 || section == nullptr) {
        return 0;
    }
    buffer[0] = '\0';
    buffer[1] = '\0';
    // An empty name asks for the lines before the first header; a later
    // section of the same name is never read.
    const Lines* found = nullptr;
    if (*section == '\0') {
        found = &beforeFirstHeader_;
    } else if (auto it = firstByName_.find(ToLower(section)); it != firstByName_.end()) {
        found = &sections_[it->second];
    }
    std::string filtered;
    std::string_view text = "";  // never null: the copies below take its data
    if (found != nullptr) {
        text = found->text;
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
    if (text.size() + 2 <= size) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        if (text.empty()) {
            buffer[1] = '\0';
        }
        return static_cast<DWORD>(text.size());
    }
    // Too small (or an exact fit): the lines cut at size - 2, two NULs.
    std::memcpy(buffer, text.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

bool WithinProfileModel(std::string_view bytes, size_t maxLine) {
    if (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) == 0xEF ||
                           static_cast<unsigned char>(bytes[0]) == 0xFF ||
                           static_cast<unsigned char>(bytes[0]) == 0xFE)) {
        return false;  // maybe a byte-order mark
    }
    size_t line = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            line = 0;
            continue;
        }
        // Controls other than tab and CR: ^Z, form feeds and the rest.
        if (c < 0x20 && c != '\t' && c != '\r') {
            return false;
        }
        if (++line > maxLine) {
            return false;
        }
    }
    return true;
}

std::string ProfileEntry(std::string_view line) {
    const size_t eq = line.find('=');
    std::string_view name = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    // The writer's blanks are spaces and tabs.
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
        name.remove_prefix(1);
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    return std::string(name) + "=" + std::string(value);
}

}  // namespace zor::os
