/*
 * Converts text between Windows-1252, UTF-8 and UTF-16, replacing what it cannot convert instead
 * of failing. Bytes leave Windows-1252 through a shared table, and the way back searches that same
 * table, so both directions agree. UTF-8 passes through a decoder that moves the caller's index on
 * at each call, which is what ends the loop that builds the UTF-16 text.
 */
#include "platform/text_1252.h"

#include <cstdint>

#include "platform/text_code.h"

namespace zor::os {

char16_t Cp1252ToUtf16(unsigned char c) {
    return Cp1252Char(c);
}

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(Cp1252ToUtf16(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Stays '?' when no table entry matches. Each UTF-16 unit is looked up alone, so a
        // surrogate pair becomes two question marks.
        char b = '?';
        for (int i = 0; i < 32; ++i) {
            if (kCp1252High[i] == c) {
                b = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.push_back(b);
    }
    return out;
}

// The caller must ensure *i < text.size(), since the first byte is read unchecked.
long NextUtf8CodePoint(std::string_view text, size_t* i) {
    const auto b = static_cast<unsigned char>(text[*i]);
    // The length of the sequence this byte starts, and the smallest value it
    // may encode (shorter forms are invalid).
    size_t length = 0;
    long value = 0, least = 0;
    if (b < 0x80) {
        ++*i;
        return b;
    } else if (b >= 0xC2 && b < 0xE0) {
        length = 2;
        value = b & 0x1F;
        least = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
        length = 3;
        value = b & 0x0F;
        least = 0x800;
    } else if (b >= 0xF0 && b < 0xF5) {
        length = 4;
        value = b & 0x07;
        least = 0x10000;
    }
    // Length is still 0 for a stray continuation byte, 0xC0, 0xC1 or 0xF5 and above. Testing the
    // end here keeps the loop below inside the text.
    bool ok = length != 0 && *i + length <= text.size();
    for (size_t k = 1; ok && k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[*i + k]);
        ok = (c & 0xC0) == 0x80;
        value = (value << 6) | (c & 0x3F);
    }
    // Skipping one byte keeps what follows: E2 41 gives -1, then 'A'.
    if (!ok || value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
        ++*i;
        return -1;
    }
    *i += length;
    return value;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        long value = NextUtf8CodePoint(text, &i);
        if (value < 0) {
            out.push_back(0xFFFD);
        } else if (value >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(value));
        }
    }
    return out;
}

}  // namespace zor::os
