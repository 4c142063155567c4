/*
 * Builds the registry tree in memory, finds keys in it, and turns it into REGEDIT4 text and back.
 * Names go through RegFold before they index a node's maps, so spellings that differ only in case
 * reach the same entry. Writing walks the roots in index order and formats each value; reading
 * first joins continued lines, then lets each section line choose the key that the value lines
 * after it fill. Reading changes the nodes directly and records no changes, so a tree read from
 * text reaches the database through WriteAll.
 */
#include "platform/sim/sim_registry_tree.h"

#include <cstdio>

#include "platform/sim/sim_text.h"
#include "platform/text_code.h"

namespace zor::sim {

namespace {

// The position is the root's index, and its row number is that index plus one. Values stored in
// the database refer to these numbers, so the order must not change.
const char* const kRootNames[RegistryTree::kRootCount] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

constexpr const char* kCrLf = "\r\n";

// Lines of more hex data than this are continued with a backslash.
constexpr size_t kHexLineLimit = 77;

// A quoted name or text: "\\" and "\"" escaped, and the line ends "\r" and
// "\n" written as escapes so that the text stays on its line and reads back.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            out += c == '\n' ? "\\n" : "\\r";
            continue;
        }
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// A string value is written as text when it is one NUL-terminated line of
// printable bytes; anything else is written as hex so that it reads back
// byte for byte.
bool WritableAsText(const RegValue& v) {
    // Only type 1 qualifies. Empty data has no NUL to drop and goes out as hex.
    if (v.type != 1 || v.data.empty() || v.data.back() != '\0') {
        return false;
    }
    for (size_t i = 0; i + 1 < v.data.size(); ++i) {
        // A NUL or tab inside the text also forces hex. The cast keeps bytes from 0x80 up, which
        // would be negative as signed char, from counting as control characters.
        if (static_cast<unsigned char>(v.data[i]) < 0x20) {
            return false;
        }
    }
    return true;
}

// Picks the shortest form that ParseValueLine can turn back into the same type and bytes: quoted
// text, dword, hex for type 3, or hex with the type in parentheses. The default value, whose name
// is empty, is written as a bare @, while a value really named @ is quoted.
void AppendValue(std::string& out, const RegValue& v) {
    std::string line = v.name.empty() ? std::string("@") : Quote(v.name);
    line += '=';
    if (WritableAsText(v)) {
        // The closing NUL is left out here and put back by ParseValueLine.
        line += Quote(std::string_view(v.data).substr(0, v.data.size() - 1));
        out += line + kCrLf;
        return;
    }
    // A type 4 value of another length does not fit the dword form and falls through to hex(4),
    // which keeps its bytes as they are.
    if (v.type == 4 && v.data.size() == 4) {
        const auto b = [&](int i) {
            return static_cast<uint32_t>(static_cast<unsigned char>(v.data[i]));
        };
        char text[16];
        // The first byte is the lowest: 01 02 00 00 is written as dword:00000201.
        std::snprintf(text, sizeof text, "dword:%08x", b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
        out += line + text + kCrLf;
        return;
    }
    if (v.type == 3) {
        line += "hex:";
    } else {
        char text[24];
        std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(v.type));
        line += text;
    }
    for (size_t i = 0; i < v.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x",
                      static_cast<unsigned>(static_cast<unsigned char>(v.data[i])));
        line += byte;
        if (i + 1 < v.data.size()) {
            line += ',';
            // Tested only after a comma, so a line is broken between two bytes and never after the
            // last. A continuation line has two spaces and three characters a byte, so it is
            // broken after 25 bytes, at 77 characters.
            if (line.size() >= kHexLineLimit) {
                out += line + "\\" + kCrLf;
                line = "  ";
            }
        }
    }
    out += line + kCrLf;
}

void AppendKey(std::string& out, const RegNode& node, const std::string& path, bool isRoot) {
    // A root without values gets no section, as it exists anyway. Any other key gets one even when
    // empty, because that line is all that records it.
    if (!isRoot || !node.values.empty()) {
        out += std::string(kCrLf) + "[" + path + "]" + kCrLf;
        for (const auto& [folded, value] : node.values) {
            AppendValue(out, value);
        }
    }
    for (const auto& [folded, sub] : node.subkeys) {
        AppendKey(out, *sub, path + "\\" + sub->name, false);
    }
}

// Unlike the export, this lists every root, leaves names unescaped and gives all data as hex. Row
// numbers are left out, so two trees with the same contents but other numbers compare equal.
void DumpKey(std::string& out, const RegNode& node, const std::string& path) {
    out += "[" + path + "]\n";
    for (const auto& [folded, v] : node.values) {
        char head[32];
        std::snprintf(head, sizeof head, "=%u:", static_cast<unsigned>(v.type));
        out += v.name + head;
        for (unsigned char c : v.data) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(c));
            out += byte;
        }
        out += '\n';
    }
    for (const auto& [folded, sub] : node.subkeys) {
        DumpKey(out, *sub, path + "\\" + sub->name);
    }
}

// Reads a quoted text at text[pos] (pos at the opening quote); pos ends
// after the closing quote.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') {
        return false;
    }
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < text.size()) {
            const char next = text[pos + 1];
            // An escaped pair is consumed at once: C:\\new gives C:\new, because the second
            // backslash is already used up when the n is reached. A backslash before any other
            // character is kept as it stands.
            if (next == '\\' || next == '"') {
                c = text[++pos];
            } else if (next == 'n' || next == 'r') {
                c = next == 'n' ? '\n' : '\r';
                ++pos;
            }
        }
        out += c;
    }
    // The text ended before a closing quote; out then holds what was read so far.
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads bytes of one or two digits with commas between them, so 1,2 gives 01 02. Blanks are
// skipped, and empty text is valid and gives no bytes, which is how AppendValue writes empty data.
bool ReadHexBytes(std::string_view text, std::string& out) {
    out.clear();
    int digits = 0;
    int byte = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        if (c == ',') {
            // No digits since the last comma, or since the start: an empty place is refused and
            // not read as zero.
            if (digits == 0) {
                return false;
            }
            out += static_cast<char>(byte);
            digits = byte = 0;
            continue;
        }
        const int d = HexDigit(c);
        // A third digit is refused, so a byte cannot exceed 0xFF.
        if (d < 0 || digits == 2) {
            return false;
        }
        byte = byte * 16 + d;
        ++digits;
    }
    if (digits > 0) {
        out += static_cast<char>(byte);
    } else if (!out.empty()) {
        return false;  // a trailing comma
    }
    return true;
}

bool ReadHexNumber(std::string_view text, uint32_t& out) {
    // Eight digits are the most that fit 32 bits, so the sum below cannot overflow. Fewer are
    // accepted, as the type in hex(7) needs.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    out = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        out = out * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

// The value is built aside and stored only at the end, so a line that cannot be read leaves the
// key unchanged. The line must not be empty, since its first character is read without a check.
bool ParseValueLine(std::string_view line, RegNode& key) {
    RegValue v;
    size_t pos = 0;
    if (line[0] == '@') {
        pos = 1;
    } else if (!ReadQuoted(line, pos, v.name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') {
        return false;
    }
    std::string_view data = line.substr(pos + 1);
    if (!data.empty() && data[0] == '"') {
        size_t p = 0;
        // The closing quote must be the last character of the line; anything after it refuses the
        // line.
        if (!ReadQuoted(data, p, v.data) || p != data.size()) {
            return false;
        }
        v.type = 1;
        v.data += '\0';
    } else if (data.substr(0, 6) == "dword:") {
        uint32_t n;
        if (!ReadHexNumber(data.substr(6), n)) {
            return false;
        }
        v.type = 4;
        // Lowest byte first, the reverse of AppendValue: 00000201 becomes 01 02 00 00.
        for (int i = 0; i < 4; ++i) {
            v.data += static_cast<char>((n >> (8 * i)) & 0xFF);
        }
    } else if (data.substr(0, 4) == "hex:") {
        v.type = 3;
        if (!ReadHexBytes(data.substr(4), v.data)) {
            return false;
        }
    } else if (data.substr(0, 4) == "hex(") {
        const size_t close = data.find("):");
        // In hex(7):61,00 the parenthesis closes at 5, so the type is read from position 4 and the
        // bytes from position 7.
        if (close == std::string_view::npos || !ReadHexNumber(data.substr(4, close - 4), v.type) ||
            !ReadHexBytes(data.substr(close + 2), v.data)) {
            return false;
        }
    } else {
        return false;
    }
    // A later line whose name folds the same replaces the earlier value, its spelling included.
    key.values[RegFold(v.name)] = std::move(v);
    return true;
}

}  // namespace

std::string RegFold(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // The cast keeps bytes from 0x80 up from turning negative before the conversion.
        char32_t u = Cp1252ToUtf16(static_cast<unsigned char>(c));
        // The upper-case letters of the code page and their lower-case forms.
        if ((u >= U'A' && u <= U'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) {
            // In both ranges the small letter lies 0x20 higher, so 0xC4 becomes 0xE4. The excluded
            // 0xD7 is the multiplication sign, which would otherwise fold to the division sign.
            u += 0x20;
        } else if (u == 0x160 || u == 0x152 || u == 0x17D) {
            // These three are followed directly by their small letters.
            u += 1;
        } else if (u == 0x178) {
            // The small form of this letter lies far below it, at 0xFF, so no fixed step reaches
            // it.
            u = 0xFF;
        }
        // As UTF-8, so that byte order is the order of the characters.
        AppendUtf8(&out, u);
    }
    return out;
}

const char* RegistryTree::RootName(int index) {
    return index >= 0 && index < kRootCount ? kRootNames[index] : nullptr;
}

// Compares the full name with case, unlike key names below a root, so a section that starts with
// hkey_users is refused by FromRegedit4.
int RegistryTree::RootIndex(std::string_view name) {
    for (int i = 0; i < kRootCount; ++i) {
        if (name == kRootNames[i]) {
            return i;
        }
    }
    return -1;
}

RegistryTree::RegistryTree() {
    for (int i = 0; i < kRootCount; ++i) {
        roots_[i] = std::make_shared<RegNode>();
        roots_[i]->name = kRootNames[i];
        // Numbers 1 to 7; nextId_ starts at 8, just after them.
        roots_[i]->id = i + 1;
    }
}

std::shared_ptr<RegNode> RegistryTree::Find(const std::shared_ptr<RegNode>& from,
                                            std::string_view path) {
    std::shared_ptr<RegNode> node = from;
    size_t start = 0;
    // An empty path runs the loop once without a component and returns the starting node. A
    // component that is not found makes the node null, which ends the loop.
    while (node && start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            auto it = node->subkeys.find(RegFold(path.substr(start, end - start)));
            node = it == node->subkeys.end() ? nullptr : it->second;
        }
        start = end + 1;
    }
    return node;
}

std::string RegistryTree::ToRegedit4() const {
    std::string out = std::string("REGEDIT4") + kCrLf;
    for (int i = 0; i < kRootCount; ++i) {
        AppendKey(out, *roots_[i], kRootNames[i], true);
    }
    out += kCrLf;
    return out;
}

bool RegistryTree::FromRegedit4(std::string_view text, std::string* error) {
    // Physical lines, then logical ones (a trailing backslash continues a
    // line of hex data), each with the number of its first physical line.
    struct Line {
        size_t number;
        std::string text;
    };
    std::vector<Line> lines;
    std::string pending;
    size_t pendingNumber = 0;
    size_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string line(text.substr(start, end - start));
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        size_t first = number;
        // The indent of a continuation line is dropped, so the two spaces AppendValue puts there
        // do not get into the joined line.
        if (!pending.empty()) {
            const size_t from = line.find_first_not_of(" \t");
            line = pending + (from == std::string::npos ? std::string() : line.substr(from));
            pending.clear();
            first = pendingNumber;
        }
        if (!line.empty() && line.back() == '\\' && line[0] != '[') {
            line.pop_back();
            pending = line;
            pendingNumber = first;
            continue;
        }
        lines.push_back({first, std::move(line)});
    }
    // The text ended within a continued line. What was gathered is still parsed, and hex data that
    // stops at a comma is then refused by ReadHexBytes.
    if (!pending.empty()) {
        lines.push_back({pendingNumber, pending});
    }

    // The line that cannot be read, for the caller's message.
    auto refuse = [error](const Line& l) {
        if (error) {
            *error = "line " + std::to_string(l.number) + ": " + l.text;
        }
        return false;
    };
    bool header = false;
    RegNode* key = nullptr;
    for (const Line& l : lines) {
        const std::string& line = l.text;
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (!header) {
            // The first line that is neither blank nor a comment must be exactly this header.
            if (line != "REGEDIT4") {
                return refuse(l);
            }
            header = true;
            continue;
        }
        if (line[0] == '[') {
            // The last bracket closes the path, as a key's name may itself contain one. An empty
            // path is refused, and so is one that starts with a minus sign.
            const size_t close = line.rfind(']');
            if (close == std::string::npos || close < 2 || line[1] == '-') {
                return refuse(l);
            }
            const std::string path = line.substr(1, close - 1);
            const size_t slash = path.find('\\');
            const int root = RootIndex(path.substr(0, slash));
            if (root < 0) {
                return refuse(l);
            }
            RegNode* node = roots_[root].get();
            size_t s = slash == std::string::npos ? path.size() : slash + 1;
            while (s < path.size()) {
                size_t e = path.find('\\', s);
                if (e == std::string::npos) {
                    e = path.size();
                }
                if (e > s) {
                    const std::string name = path.substr(s, e - s);
                    // Keys missing on the way are made from the top down, so a parent gets a lower
                    // number than its child, as LoadRows needs. A key already there is reused and
                    // keeps its first spelling.
                    auto& slot = node->subkeys[RegFold(name)];
                    if (!slot) {
                        slot = std::make_shared<RegNode>();
                        slot->name = name;
                        slot->id = nextId_++;
                    }
                    node = slot.get();
                }
                s = e + 1;
            }
            key = node;
            continue;
        }
        // A value before the first section has no key to go to and is refused. ParseValueLine
        // comes last because it changes the key.
        if (key == nullptr || (line[0] != '@' && line[0] != '"') || !ParseValueLine(line, *key)) {
            return refuse(l);
        }
    }
    // Reached only when every line was blank or a comment; any other first line has been refused
    // above with its number.
    if (!header) {
        if (error) {
            *error = "no REGEDIT4 header";
        }
        return false;
    }
    return true;
}

std::string RegistryTree::Dump() const {
    std::string out;
    for (int i = 0; i < kRootCount; ++i) {
        DumpKey(out, *roots_[i], kRootNames[i]);
    }
    return out;
}

}  // namespace zor::sim
