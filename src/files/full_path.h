// A file record's full paths: directory and name joined into a path buffer,
// and the test whether two paths name the same file.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "files/file_data.h"

namespace zor {

constexpr size_t kFullPathSize = 261;

// Joins directory and name into out. A path that does not fit the buffer's
// 260 characters is refused, never cut (a cut path names another file):
// false with out empty.
inline bool JoinPath(char (&out)[kFullPathSize], const char* directory, const char* name) {
    size_t n = 0;
    for (const char* part : {directory, name}) {
        for (const char* p = part; p != nullptr && *p != '\0'; ++p) {
            if (n + 1 >= kFullPathSize) {
                out[0] = '\0';
                return false;
            }
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    return true;
}

// Two paths name the same file when they differ only in letter case, as the
// file system compares names (ASCII and the accented letters of the ANSI
// code page).
inline bool SamePathText(const char* a, const char* b) {
    auto fold = [](unsigned char c) -> unsigned char {
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
            return static_cast<unsigned char>(c - 0x20);
        }
        return c;
    };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// The long forms of directories (GetLongPathNameA), each asked of the
// system once. One pass of a file step keeps one, so that a directory made
// or renamed after the pass is never judged by a stale answer; only the
// answers the system gave are kept, so a directory missing now is asked
// again next time.
class DirectoryForms {
  public:
    // The long form of a full directory path ("C:\Dir\"); the text itself
    // when the system gives none (the answer then refers to the argument).
    const std::string& LongForm(const std::string& fullDirectory);

  private:
    std::map<std::string, std::string, std::less<>> known_;
};

// Two paths name the same file when their full, long forms (the system's
// GetFullPathNameA, then GetLongPathNameA where the entry exists) differ
// only in letter case: a short name, "." and ".." or "/" spellings of one
// file are the same file. Files in directories whose long forms differ are
// different files, so only two names in one directory need their own long
// forms.
bool SameFile(const char* a, const char* b);
// The same within a pass, its directories' long forms kept in forms.
bool SameFile(const char* a, const char* b, DirectoryForms& forms);

// Logs that a record's full path does not fit its 260 characters, naming
// the record: "[ERROR: The full path is too long: Src:"..." Dest:"..."]"
// (timestamped, level 4).
void LogPathTooLong(const FileData& record);

}  // namespace zor
