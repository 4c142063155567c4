/*
 * Turns the bytes of an INF file into sections of keyed lines and lists the machine's INF store.
 * ReadInf fetches the file, builds the table of numbered directories and calls ParseInf, which
 * decodes the text, joins continued lines and splits them into fields. Substitution runs only
 * after the whole text is read, since [Strings] may stand below the lines that use it. A syntax
 * error ends the parse and travels in SimInf::error, which ReadInf turns into an empty result.
 */
#include "platform/sim/sim_inf.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/setupapi.h"
#include "platform/sim/sim_text.h"

namespace zor::sim {

namespace {

// The longest section name SetupAPI accepts.
constexpr size_t kMaxSectionName = 255;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Splits the logical line (comment and continuation already handled by the
// reader) into an optional key and the values.
void SplitLine(const std::u16string& line, SimInfLine& out) {
    std::vector<std::u16string> fields;
    std::u16string current;
    bool inQuotes = false;
    bool sawKey = false;
    // Blanks around a field are dropped: keep the text and the length of its
    // trimmed end separately.
    size_t trimmedEnd = 0;
    auto finish = [&]() {
        // Cuts the blanks that follow the last counted character: "a b  " has trimmedEnd 3 and
        // becomes "a b", its inner blank kept.
        current.resize(trimmedEnd);
        fields.push_back(current);
        current.clear();
        trimmedEnd = 0;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (inQuotes) {
            if (c == u'"') {
                // A doubled quote inside quotes is one literal quote; the extra step of i keeps
                // its second half from closing the group.
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    current.push_back(u'"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                current.push_back(c);
            }
            // Everything inside quotes counts as text, so the blanks of " a " in quotes survive
            // the trimming.
            trimmedEnd = current.size();
            continue;
        }
        if (c == u'"') {
            inQuotes = true;
            // Blanks already collected before an opening quote become inner blanks: a "b" gives
            // the field a b.
            trimmedEnd = current.size();
        } else if (c == u'=' && !sawKey && fields.empty()) {
            // Only the text before the first comma can be a key.
            sawKey = true;
            finish();
        } else if (c == u',') {
            finish();
        } else if (IsBlank(c)) {
            // Blanks before a field's first character are dropped here; later ones are kept for
            // now and cut by finish if nothing follows them.
            if (!current.empty()) {
                current.push_back(c);
            }
        } else {
            current.push_back(c);
            trimmedEnd = current.size();
        }
    }
    // The last field has no comma after it, so it is closed here. There is thus at least one
    // field, and "a," gives two, the second empty.
    finish();
    if (sawKey) {
        out.hasKey = true;
        out.key = fields[0];
        // For "k = a, b" the fields are k, a and b: the first becomes the key and the values are a
        // and b.
        out.values.assign(fields.begin() + 1, fields.end());
    } else {
        out.values = fields;
        // A lone field without "=" is the line's key as well.
        if (fields.size() == 1) {
            out.hasKey = true;
            out.key = fields[0];
        }
    }
}

// UTF-8 text; a byte that starts no valid sequence gives U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte tells the length: 0xE2 >> 4 is 14, so three bytes. Continuation bytes and
        // other impossible leads give 0.
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        uint32_t code = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        // A sequence that the end of the text cuts short is refused before its missing bytes are
        // read.
        bool valid = n != 0 && i + n <= bytes.size();
        for (size_t k = 1; valid && k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + k]);
            valid = (d >> 6) == 2;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (d & 0x3F);
        }
        if (!valid) {
            out.push_back(u'\uFFFD');
            // Only one byte is skipped after a bad sequence, so a valid character starting right
            // behind it is still found.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Codes beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
            // gives 0xD83D and 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += n;
    }
    return out;
}

std::u16string Decode(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string out;
        // Starts behind the byte order mark and takes whole pairs only, so an odd last byte is
        // dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return out;
    }
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF) {
        return Utf8ToUtf16(bytes.substr(3));  // a UTF-8 file is marked so
    }
    return Cp1252ToUtf16(bytes);
}

// The directory of a numeric name (a dirid), or null.
const std::u16string* FindDirId(std::u16string_view name, const InfDirIds& dirids) {
    // Nine digits at most keep the number below 1,000,000,000, which fits a 32-bit long without
    // overflow.
    if (name.empty() || name.size() > 9) {
        return nullptr;
    }
    long id = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') {
            return nullptr;
        }
        id = id * 10 + (c - u'0');
    }
    auto it = dirids.find(id);
    return it != dirids.end() ? &it->second : nullptr;
}

std::u16string Substitute(const std::u16string& text,
                          const std::map<std::u16string, std::u16string>& strings,
                          const InfDirIds& dirids) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out.push_back(text[i]);
            continue;
        }
        const size_t end = text.find(u'%', i + 1);
        if (end == std::u16string::npos) {
            // A percent sign without a partner is plain text, together with all that follows it.
            out.append(text, i, std::u16string::npos);
            break;
        }
        if (end == i + 1) {
            out.push_back(u'%');
        } else {
            const std::u16string name = text.substr(i + 1, end - i - 1);
            // The map's keys were lower-cased by ParseInf, so the name must be too. [Strings] is
            // asked first and can therefore override a numeric directory.
            auto it = strings.find(ToLower16(name));
            const std::u16string* dir = nullptr;
            if (it != strings.end()) {
                out += it->second;
            } else if ((dir = FindDirId(name, dirids)) != nullptr) {
                out += *dir;
            } else {
                out.append(text, i, end - i + 1);
            }
        }
        // Continues behind the closing percent sign. Inserted text is not scanned again, so a
        // %name% within a string's value stays as written.
        i = end;
    }
    return out;
}

}  // namespace

// The result points into sections, so it is valid only while that vector is not changed.
const SimInfSection* SimInf::Find(std::u16string_view name) const {
    for (const SimInfSection& s : sections) {
        if (EqualsNoCase16(s.name, name)) {
            return &s;
        }
    }
    return nullptr;
}

SimInf ParseInf(std::string_view bytes, const InfDirIds& dirids) {
    const std::u16string text = Decode(bytes);
    SimInf inf;
    SimInfSection* section = nullptr;
    std::u16string logical;
    size_t pos = 0;
    // The comparison includes text.size(), so text ending in a line break yields one more, empty
    // line. That line completes a logical line whose last part ended in a backslash.
    while (pos <= text.size()) {
        size_t eol = text.find(u'\n', pos);
        if (eol == std::u16string::npos) {
            eol = text.size();
        }
        std::u16string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == u'\r') {
            line.pop_back();
        }
        size_t first = 0;
        while (first < line.size() && IsBlank(line[first])) {
            ++first;
        }
        // A bracket opens a section only when no continued line is pending; otherwise it is part
        // of that line's text.
        if (logical.empty() && first < line.size() && line[first] == u'[') {
            // A section header: the name runs to the first "]", as written
            // (blanks, ";" and quotes included); the rest of the line goes.
            const size_t close = line.find(u']', first);
            if (close == std::u16string::npos) {
                inf.error = os::kErrorBadSectionNameLine;
                return inf;
            }
            std::u16string name = line.substr(first + 1, close - first - 1);
            if (name.size() > kMaxSectionName) {
                inf.error = os::kErrorSectionNameTooLong;
                return inf;
            }
            section = nullptr;
            for (SimInfSection& s : inf.sections) {
                if (EqualsNoCase16(s.name, name)) {
                    section = &s;
                }
            }
            if (section == nullptr) {
                // push_back can move the sections, so the pointer is taken only after it.
                inf.sections.push_back({name, {}});
                section = &inf.sections.back();
            }
            continue;
        }
        // Cut the comment, outside quotes.
        bool inQuotes = false;
        // A doubled quote flips the state twice and so leaves it unchanged. Each physical line
        // starts outside quotes, even a continued one.
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == u'"') {
                inQuotes = !inQuotes;
            } else if (line[i] == u';' && !inQuotes) {
                line.resize(i);
                break;
            }
        }
        // Blanks go before the backslash is looked for, so a line continues even when blanks or a
        // comment follow its backslash.
        while (!line.empty() && IsBlank(line.back())) {
            line.pop_back();
        }
        // first was measured before the comment was cut. A line holding only blanks or a comment
        // is now empty and passes, so such lines may precede the first section.
        if (section == nullptr && first < line.size()) {
            inf.error = os::kErrorExpectedSectionName;  // text before the first section
            return inf;
        }
        if (!line.empty() && line.back() == u'\\') {
            line.pop_back();
            logical += line;
            // A backslash on the very last line has nothing to join, so the line is completed as
            // it is.
            if (pos <= text.size()) {
                continue;
            }
        } else {
            logical += line;
        }
        std::u16string current;
        current.swap(logical);
        first = 0;
        while (first < current.size() && IsBlank(current[first])) {
            ++first;
        }
        if (first == current.size()) {
            continue;
        }
        SimInfLine parsed;
        SplitLine(current.substr(first), parsed);
        // section is never null here: text before the first header has already returned an error
        // above.
        section->lines.push_back(std::move(parsed));
    }
    // The signature counts as written, before substitution: the first
    // Signature line of [Version].
    if (const SimInfSection* version = inf.Find(u"Version")) {
        for (const SimInfLine& l : version->lines) {
            if (l.hasKey && EqualsNoCase16(l.key, u"Signature")) {
                inf.signature = l.values.empty() ? std::u16string() : l.values[0];
                break;
            }
        }
    }
    // [Strings] values are taken as written; everything else is substituted.
    std::map<std::u16string, std::u16string> strings;
    if (const SimInfSection* s = inf.Find(u"Strings")) {
        for (const SimInfLine& l : s->lines) {
            if (l.hasKey) {
                // emplace keeps the first value when a string name occurs twice, whatever the
                // letter case.
                strings.emplace(ToLower16(l.key),
                                l.values.empty() ? std::u16string() : l.values[0]);
            }
        }
    }
    for (SimInfSection& s : inf.sections) {
        if (EqualsNoCase16(s.name, u"Strings")) {
            continue;
        }
        for (SimInfLine& l : s.lines) {
            l.key = Substitute(l.key, strings, dirids);
            for (std::u16string& v : l.values) {
                v = Substitute(v, strings, dirids);
            }
        }
    }
    return inf;
}

std::optional<SimInf> ReadInf(const SimMachine& machine, std::string_view winPath, bool win4,
                              os::DWORD* error) {
    auto fail = [error](os::DWORD e) -> std::optional<SimInf> {
        if (error) {
            *error = e;
        }
        return std::nullopt;
    };
    ResolvedPath r;
    // Resolved first for the precise error; ReadFile only tells that it has no data.
    if (const os::DWORD e = machine.ResolveForRead(winPath, &r); e != os::kErrorSuccess) {
        return fail(e);
    }
    std::optional<std::string> bytes = machine.ReadFile(winPath);
    if (!bytes) {
        return fail(os::kErrorAccessDenied);
    }
    if (bytes->empty()) {
        return fail(os::kErrorFileInvalid);
    }
    // The directories SetupAPI knows by number.
    const std::u16string windows = Cp1252ToUtf16(machine.windowsDirectory);
    const std::u16string system = Cp1252ToUtf16(machine.systemDirectory);
    // Takes the drive from the Windows directory: "C:\Windows" gives "C:\".
    const std::u16string root = windows.substr(0, 2) + u"\\";
    const std::string path(winPath);
    // Entry 1 is cut behind the last separator: "C:\a\b.inf" gives "C:\a\". A path without a
    // separator gives an empty directory, as npos + 1 is 0.
    const InfDirIds dirids = {
        {1, Cp1252ToUtf16(path.substr(0, path.find_last_of("\\/") + 1))},
        {10, windows},
        {11, system},
        {12, system + u"\\drivers"},
        {17, windows + u"\\inf"},
        {18, windows + u"\\help"},
        {20, windows + u"\\fonts"},
        {24, root},
        {30, root},
        {50, windows + u"\\system"},
    };
    SimInf inf = ParseInf(*bytes, dirids);
    if (inf.error != 0) {
        return fail(inf.error);
    }
    // Checked after the parse, so a syntax error is reported in preference to a wrong signature.
    if (win4) {
        const std::u16string& v = inf.signature;
        const bool signed4 = EqualsNoCase16(v, u"$Windows NT$") ||
                             EqualsNoCase16(v, u"$Chicago$") || EqualsNoCase16(v, u"$Windows 95$");
        if (!signed4) {
            return fail(os::kErrorWrongInfStyle);
        }
    }
    return inf;
}

std::string InfStoreDirectory(const SimMachine& machine) {
    return machine.windowsDirectory + "\\inf\\";
}

std::vector<std::string> ListInfStore(const SimMachine& machine) {
    std::vector<std::string> names;
    const ResolvedPath r = machine.Resolve(InfStoreDirectory(machine));
    if (r.error != 0 || !r.exists || !r.isDirectory) {
        return names;
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it(r.host, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = HostNameToAnsi(it->path().filename().string());
        // The size test leaves out a file named just ".inf". A host error ends the listing with
        // the names found so far.
        if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".inf") &&
            it->is_regular_file(ec)) {
            names.push_back(name);
        }
    }
    // The host lists a directory in no fixed order; sorting makes the result the same in every
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zor::sim
