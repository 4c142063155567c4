// Section texts as the section reader returns them, and the helpers shared
// by the parsers: one NUL-terminated string per line, with the length of all
// lines and their terminators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zor {

// One entry of a name=value list (MANAGERS, MANAGER_PLUGINS_<manager>).
struct NameValueEntry {
    char name[255];   // at most 254 characters
    char value[255];  // at most 254 characters
};

constexpr int kSectionNameSize = 255;  // buffer of a section name

// Copies the characters at positions from..to (both included) of source and
// a terminator into destination, a buffer of destinationSize characters; the
// copy stops at the end of source and is cut to fit. 1 when it copied; 0
// (nothing written) for a missing or empty source, to below from, a negative
// from or a destination without room.
int32_t CopyCharRange(const char* source, char* destination, int32_t from, int32_t to,
                      size_t destinationSize);

// Copies text into a field of width characters, cut to width - 1 and
// always terminated.
void CopyField(char* field, size_t width, std::string_view text);

// The checks every parser of section texts makes of its arguments: 0 for a
// length of 0 (nothing to parse); -1 for a missing text, record array or
// count, a negative length or count, or a text that does not end with the
// terminator of its last line; 1 when the text may be parsed.
int32_t CheckSectionArguments(const char* text, int32_t length, const void* records,
                              const int32_t* count);

// One line of a section text: its characters up to, not including, its
// terminator (text[size] is that terminator).
struct SectionLine {
    const char* text;
    int32_t size;
    std::string_view view() const { return std::string_view(text, static_cast<size_t>(size)); }
};

// Calls step(line) for each line of a section text that has passed
// CheckSectionArguments, in order, until it returns false. False when a
// step stopped the walk.
template <typename Step>
bool ForEachSectionLine(const char* text, int32_t length, Step&& step) {
    for (int32_t start = 0; start < length;) {
        int32_t end = start;
        while (text[end] != '\0') {
            ++end;
        }
        if (!step(SectionLine{text + start, end - start})) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The position of the one "=" of a line of the form name=value; npos for a
// line with none or more than one.
size_t SoleEquals(std::string_view line);

// Copies the characters at positions from..to (both included) of a line
// into a field of width characters with CopyCharRange, cut to fit and
// terminated; an empty field when to is below from.
void CopyLineRange(const SectionLine& line, int32_t from, int32_t to, char* field, size_t width);

// On the 9x family, ends the section at its first comment line (a line
// beginning with ";"); on any other system it leaves the text alone. 1, or
// 0 when a pointer is missing.
int32_t TruncateSectionAtComment(char* text, int32_t* length);

// Parser of name=value lists: entries are written from index *count on,
// never at or beyond capacity. 0 for an empty text, -1 when the text is
// rejected (count unchanged), otherwise the number of entries added.
int32_t ParseNameValueList(const char* text, int32_t length, NameValueEntry* entries,
                           int32_t* count, int32_t capacity);

// The number of lines whose text before an "=" equals name exactly; every
// "=" of the text is looked at (an empty name matches nothing).
int32_t CountNamedEntries(const char* text, int32_t length, std::string_view name);

// Reads a whole section of the script with the platform's section reader
// into text (one string per line, a final NUL beyond the length). Returns
// the length, 0 for a missing or empty section, -1 when the section cannot
// be read whole.
int32_t ReadWholeSection(const char* iniPath, const char* section, std::vector<char>* text);

// The buffer one section is read into: the thread's buffer of the first
// read size, kept from one read to the next, when no other read holds it;
// a buffer grown beyond that size is let go when the read is done.
class SectionBuffer {
  public:
    SectionBuffer();
    ~SectionBuffer();
    SectionBuffer(const SectionBuffer&) = delete;
    SectionBuffer& operator=(const SectionBuffer&) = delete;
    std::vector<char>* get() { return text_; }

  private:
    std::vector<char> own_;
    std::vector<char>* text_;
    bool shared_;
};

}  // namespace zor
