// The code page of the simulated machine's 8-bit strings against the C
// library's own converter, and the UTF-8 and blank trimming every caller
// shares.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/text_code.h"

namespace zor::test {
namespace {

TEST(TextCodeTest, EveryByteIsTheCharacterTheSystemConverterGives) {
    iconv_t cd = iconv_open("UTF-16LE", "CP1252");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Counts the bytes that the converter refuses. One descriptor can serve the whole loop because
    // CP1252 keeps no state between characters.
    int unassigned = 0;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        // iconv moves the pointers and the remaining counts, so each byte needs fresh ones. A
        // refused byte gives (size_t)-1.
        const bool converted =
            iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
        const unsigned char c = static_cast<unsigned char>(b);
        if (converted) {
            EXPECT_FALSE(Cp1252Unassigned(c)) << b;
            // UTF-16LE puts the low byte first: 0x80 comes out as AC 20 and is joined to 0x20AC.
            EXPECT_EQ(Cp1252Char(c), static_cast<char16_t>(out[0] | (out[1] << 8))) << b;
        } else {
            // What the converter refuses Windows maps to the C1 control.
            ++unassigned;
            EXPECT_TRUE(Cp1252Unassigned(c)) << b;
            EXPECT_EQ(Cp1252Char(c), static_cast<char16_t>(b)) << b;
        }
    }
    iconv_close(cd);
    // CP1252 leaves 81, 8D, 8F, 90 and 9D undefined.
    EXPECT_EQ(unassigned, 5);
}

TEST(TextCodeTest, Utf8OfEachLengthAndTrimmedBlanks) {
    struct Utf8Row {
        char32_t u;
        const char* bytes;
    };
    // 0x7FF is the last character that takes two bytes and 0x800 the first that takes three, so a
    // boundary wrong by one shows.
    for (const Utf8Row& r :
         {Utf8Row{U'A', "A"}, Utf8Row{0xF1, "\xC3\xB1"}, Utf8Row{0x20AC, "\xE2\x82\xAC"},
          Utf8Row{0x7FF, "\xDF\xBF"}, Utf8Row{0x800, "\xE0\xA0\x80"}}) {
        // The leading x has to survive: AppendUtf8 adds to the string and does not replace it.
        std::string out = "x";
        AppendUtf8(&out, r.u);
        EXPECT_EQ(out, std::string("x") + r.bytes) << static_cast<unsigned>(r.u);
    }
    struct TrimRow {
        const char* text;
        const char* blanks;  // nullptr: the default
        const char* trimmed;
    };
    // A carriage return is not in the default set, so "a\r" stays whole until the caller names it
    // as a blank.
    const TrimRow rows[] = {
        {" \ta b\t ", nullptr, "a b"}, {"   ", nullptr, ""},   {"", nullptr, ""},
        {"a\r", nullptr, "a\r"},       {" a\r", " \t\r", "a"}, {"\r\r", " \t\r", ""},
    };
    for (const TrimRow& r : rows) {
        EXPECT_EQ(r.blanks ? Trim(r.text, r.blanks) : Trim(r.text), r.trimmed) << r.text;
    }
}

}  // namespace
}  // namespace zor::test
