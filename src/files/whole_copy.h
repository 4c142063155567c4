// Copies that are whole or absent: a run stopped at any byte of a copy
// leaves the destination's old file or its new one, never part of one.
//
// Within a copying loop the bytes go to the destination's own name inside
// a folder of the loop's own in the destination's folder (kCopyingFolder),
// made once per folder and removed when the loop ends; elsewhere, and where
// that folder cannot be made or the longer path does not fit, they go to a
// temporary name beside the destination.
#pragma once

#include <string>
#include <unordered_map>

#include "files/full_path.h"
#include "platform/types.h"

namespace zor {

// The folder a copying loop makes its copies in, inside each destination
// folder: never a temporary name (it has no mark at its end).
inline constexpr char kCopyingFolder[] = "~zset.tmp";

// The name a copy is made under before it takes the destination's: the
// same folder, a name of the same length (so it fits wherever the
// destination's fits) ending in "~zc" ("~zd" for a destination already
// named so); a name of one or two characters is followed by the mark.
// False when the destination has no file name or no such name fits.
bool TemporaryCopyName(const char* destination, char (&out)[kFullPathSize]);

// CopyFileA(source, destination, overwrite) made whole: the bytes go to the
// copying folder, or to the temporary name, first, and then replace the
// destination (on the 9x
// family, which has no replacing move, the destination is deleted and the
// copy renamed). When the replacing move is refused (a destination that is
// open or read-only), the temporary copy goes and the overwriting copy onto
// the destination, which fails before it writes a byte of a file in use,
// gives the answer. A failed copy leaves nothing under the temporary name.
// kErrorSuccess or the copy's error.
os::DWORD CopyFileWhole(const char* source, const char* destination);

// A copying loop's memory of leftovers and of its copying folders: each
// folder is listed once for names under the temporary mark (and for a
// copying folder), and a folder without any has no leftover to look for
// until a copy of the loop leaves one. Outside a loop every temporary name
// is asked for. The copying folders the loop made are removed at its end.
class LeftoverCopiesScope {
  public:
    LeftoverCopiesScope();
    ~LeftoverCopiesScope();
    LeftoverCopiesScope(const LeftoverCopiesScope&) = delete;
    LeftoverCopiesScope& operator=(const LeftoverCopiesScope&) = delete;

  private:
    // Folder as written -> true when it has no name under the mark.
    std::unordered_map<std::string, bool> clean_;
    // Destination folder as written -> its copying folder (the path kept
    // for the removal at the end, which allocates nothing).
    enum class Copying { kMade, kFound, kNone };
    struct CopyingFolder {
        Copying state;
        std::string path;
    };
    std::unordered_map<std::string, CopyingFolder> copying_;
    LeftoverCopiesScope* previous_;
    friend bool MayBeThere(const char* temporary);
    friend void MayBeLeft(const char* temporary);
    friend bool CopyingPlace(const char* destination, char (&out)[kFullPathSize]);
    friend void RemoveLeftoversOf(const char* destination);
};

// Removes what a stopped run left under the destination's temporary name
// or in its folder's copying folder and, given the source, under the temporary name of the restart
// path's first copy of it into the Temp folder of the destination path.
void RemoveLeftoverCopies(const char* source, const char* destination);

}  // namespace zor
