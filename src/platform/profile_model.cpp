#include "platform/profile_model.h"

#include <algorithm>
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

// One line as the reader returns it, appended to out: blanks trimmed
// around the name and the value, the first "=" separating them.
void AppendNormalised(std::string_view line, std::string* out) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        out->append(line);
        return;
    }
    out->append(Trim(line.substr(0, eq)));
    *out += '=';
    out->append(Trim(line.substr(eq + 1)));
}

// The walk over the file as the reader reads it: header(name) for each
// section header, line(trimmed text) for each other line that is not blank.
template <typename Header, typename Line>
void WalkProfile(std::string_view file, ProfileUse use, Header header, Line line) {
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
    size_t pos = 0;
    while (pos < file.size()) {
        // A line ends at LF, at CR LF, or at a CR alone (looked for byte by
        // byte: a search for either of two bytes calls the C library's
        // search once for each byte of the file).
        size_t end = pos;
        while (end < file.size() && file[end] != '\r' && file[end] != '\n') {
            ++end;
        }
        std::string_view raw = file.substr(pos, end - pos);
        pos = end + 1;
        if (end < file.size() && file[end] == '\r' && pos < file.size() && file[pos] == '\n') {
            ++pos;
        }
        // A line is text: it ends at a NUL.
        raw = raw.substr(0, raw.find('\0'));
        const std::string_view text = Trim(raw);
        std::string_view name;
        if (HeaderName(text, &name)) {
            header(name);
        } else if (!text.empty()) {
            line(text);
        }
    }
}

}  // namespace

std::vector<ProfileSection> ParseProfileSections(std::string_view file, ProfileUse use) {
    std::vector<ProfileSection> sections(1);
    WalkProfile(
        file, use,
        [&](std::string_view name) {
            ProfileSection s;
            s.hasHeader = true;
            s.name = std::string(name);
            sections.push_back(std::move(s));
        },
        [&](std::string_view line) {
            sections.back().lines.emplace_back();
            AppendNormalised(line, &sections.back().lines.back());
        });
    return sections;
}

ProfileFile::ProfileFile(std::string_view bytes) {
    // Every section's name and lines in one text: a file of ten thousand
    // sections is kept in a handful of blocks. The names and lines take at
    // most the file's bytes (a header holds its name and two brackets) and a
    // terminator for a last line without a line end.
    text_.reserve(bytes.size() + 1);
    Lines* current = &beforeFirstHeader_;
    current->begin = 0;
    WalkProfile(
        bytes, ProfileUse::kRead,
        [&](std::string_view name) {
            current->size = text_.size() - current->begin;
            Lines s;
            s.name = text_.size();
            s.nameSize = name.size();
            for (char c : name) {
                text_ += AsciiLower(c);
            }
            s.begin = text_.size();
            sections_.push_back(s);
            current = &sections_.back();
        },
        [&](std::string_view line) {
            current->hasComments = current->hasComments || line.front() == ';';
            AppendNormalised(line, &text_);
            text_ += '\0';
        });
    current->size = text_.size() - current->begin;
    if (text_.capacity() / 4 > text_.size() / 3) {
        text_.shrink_to_fit();  // a file mostly of blanks or of UTF-16 text
    }
    IndexNames();
}

namespace {

// FNV-1a over the bytes of a lower-cased name.
uint64_t HashOf(std::string_view lower) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : lower) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string_view ProfileFile::NameOf(const Lines& s) const {
    return std::string_view(text_).substr(s.name, s.nameSize);
}

size_t ProfileFile::SlotOf(std::string_view lower, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = hash >> 32;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0 ||
            ((slot >> 32) == tag && NameOf(sections_[(slot & 0xFFFFFFFFu) - 1]) == lower)) {
            return i;
        }
    }
}

void ProfileFile::IndexNames() {
    size_t slots = 8;
    while (slots < 2 * sections_.size()) {
        slots *= 2;
    }
    slots_.assign(slots, 0);
    // The first section of each name is the one read; the later ones go.
    for (size_t n = 0; n < sections_.size(); ++n) {
        const std::string_view name = NameOf(sections_[n]);
        const uint64_t hash = HashOf(name);
        const size_t slot = SlotOf(name, hash);
        if (slots_[slot] == 0) {
            slots_[slot] = (hash >> 32 << 32) | static_cast<uint32_t>(n + 1);
        }
    }
}

const ProfileFile::Lines* ProfileFile::Find(std::string_view section) const {
    // The name lower-cased on the stack: a name the profile reader takes is
    // far shorter than this, and a longer one is lower-cased on the heap.
    char small[256];
    std::string large;
    std::string_view lower;
    if (section.size() <= sizeof small) {
        for (size_t i = 0; i < section.size(); ++i) {
            small[i] = AsciiLower(section[i]);
        }
        lower = std::string_view(small, section.size());
    } else {
        large = ToLower(section);
        lower = large;
    }
    const uint64_t slot = slots_[SlotOf(lower, HashOf(lower))];
    return slot == 0 ? nullptr : &sections_[(slot & 0xFFFFFFFFu) - 1];
}

DWORD ProfileFile::Section(const char* section, char* buffer, DWORD size, bool keepComments) const {
    if (buffer == nullptr || size < 2 || section == nullptr) {
        return 0;
    }
    buffer[0] = '\0';
    buffer[1] = '\0';
    // An empty name asks for the lines before the first header; a later
    // section of the same name is never read.
    const Lines* found = *section == '\0' ? &beforeFirstHeader_ : Find(section);
    std::string filtered;
    std::string_view text = "";  // never null: the copies below take its data
    if (found != nullptr) {
        text = std::string_view(text_).substr(found->begin, found->size);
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
