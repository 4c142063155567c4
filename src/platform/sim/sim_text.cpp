/*
 * Converts names between Windows-1252 and UTF-8 and folds the case of UTF-8 names. ASCII names
 * have the same bytes in both encodings, so both conversions return them unchanged.
 */
#include "platform/sim/sim_text.h"

#include "platform/text_code.h"

namespace zor::sim {

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string AnsiNameToHost(std::string_view name) {
    if (IsAscii(name)) {
        return std::string(name);
    }
    std::string out;
    out.reserve(name.size() * 2);
    for (char c : name) {
        AppendUtf8(&out, Cp1252Char(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string HostNameToAnsi(std::string_view name) {
    if (IsAscii(name)) {
        return std::string(name);
    }
    std::u16string wide;
    wide.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        // This call moves i forward; the loop has no step of its own.
        const long u = os::NextUtf8CodePoint(name, &i);
        // Outside the 16-bit range, or no character at all: no byte either.
        wide += (u < 0 || u > 0xFFFF) ? u'\uFFFF' : static_cast<char16_t>(u);
    }
    return Utf16ToCp1252(wide);
}

std::string FoldHostName(std::string_view name) {
    std::string out = ToLower(name);
    // Folding rewrites two-byte pairs in place, so the length stays the same. A changed second
    // byte is never taken for a lead byte on the next turn, as it stays below 0xC0.
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        unsigned char& lead = reinterpret_cast<unsigned char&>(out[i]);
        unsigned char& next = reinterpret_cast<unsigned char&>(out[i + 1]);
        // C3 80 becomes C3 A0; 0x97 is left out because U+00D7 is the multiplication sign.
        if (lead == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
            next = static_cast<unsigned char>(next + 0x20);  // U+00C0-U+00DE
        } else if (lead == 0xC5 && (next == 0xA0 || next == 0x92 || next == 0xBD)) {
            next = static_cast<unsigned char>(next + 1);  // S, OE, Z with their marks
        } else if (lead == 0xC5 && next == 0xB8) {
            lead = 0xC3;  // Y with diaeresis: U+0178 to U+00FF
            next = 0xBF;
        }
    }
    return out;
}

}  // namespace zor::sim
