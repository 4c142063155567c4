// The platform's private-profile (INI) reader as a model: a file's bytes
// parsed once into its sections, and the answer GetPrivateProfileSectionA
// gives for each, from memory. The simulated machine answers with it; the
// engine answers its script's sections with it where the bytes hold only
// what the model has been shown to answer as the platform does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace zor::os {

// A section as the reader and the writer see it: each line trimmed, blank
// lines gone, comments and lines without "=" kept.
struct ProfileSection {
    bool hasHeader = false;  // false for the lines before the first header
    std::string name;
    std::vector<std::string> lines;
};

// The file's sections in order (the lines before the first header first).
// For reading, a byte-order mark is read as the platform reads it: UTF-8
// and UTF-16 text is turned into the ANSI code page (Windows-1252). For
// rewriting, a UTF-8 mark is dropped and the bytes behind it kept.
enum class ProfileUse { kRead, kRewrite };
std::vector<ProfileSection> ParseProfileSections(std::string_view bytes, ProfileUse use);

// A file parsed for reading.
class ProfileFile {
  public:
    explicit ProfileFile(std::string_view bytes);

    // GetPrivateProfileSectionA's answer for the first section named
    // section (letter case ignored; "" the lines before the first header)
    // into buffer (size bytes, at least 2): the lines, each ended by a NUL,
    // then one more NUL; the bytes stored before the final NUL; a buffer too
    // small (or an exact fit) keeps size - 2 bytes and two NULs and answers
    // size - 2. keepComments: the 9x family's reader returns comment lines.
    DWORD Section(const char* section, char* buffer, DWORD size, bool keepComments) const;

  private:
    // A section's name (lower-cased) and its lines, each ended by a NUL,
    // one after the other in text_: a name found is next to its lines.
    struct Lines {
        size_t name = 0;
        size_t nameSize = 0;
        size_t begin = 0;
        size_t size = 0;
        bool hasComments = false;
    };
    std::string_view NameOf(const Lines& s) const;
    // The slot of lower (a lower-cased name) in slots_: the one holding it,
    // or the empty one where it would go.
    size_t SlotOf(std::string_view lower, uint64_t hash) const;
    void IndexNames();
    const Lines* Find(std::string_view section) const;

    std::string text_;
    Lines beforeFirstHeader_;
    std::vector<Lines> sections_;  // every header in file order
    // A hash table over sections_ (open addressing, a power of two of
    // slots, at most half full): each slot 0, or the name's hash in its high
    // half and 1 + the index of the first section of that name in its low
    // half.
    std::vector<uint64_t> slots_;
};

// True when the bytes hold only what the model has been shown to answer as
// the platform does: no byte-order mark, no NUL, no control character
// other than tab, CR and LF, no line longer than maxLine bytes.
bool WithinProfileModel(std::string_view bytes, size_t maxLine);

// An entry as the writer stores it: the blanks before the name and before
// the value go, those after them stay (the reader trims them).
std::string ProfileEntry(std::string_view line);

}  // namespace zor::os
