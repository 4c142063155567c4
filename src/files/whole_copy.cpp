#include "files/whole_copy.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/platform.h"
#include "platform/text_case.h"

namespace zor {

namespace {

// The engine runs one operation at a time on its caller's thread.
LeftoverCopiesScope* g_leftovers = nullptr;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Removes a file that is there, read-only or not; nothing is logged.
void RemoveQuietly(const char* path) {
    os::DWORD attributes = 0;
    if (os::Files().GetFileAttributesA(path, &attributes) != os::kErrorSuccess ||
        (attributes & os::kFileAttributeDirectory) != 0) {
        return;
    }
    if (attributes & os::kFileAttributeReadOnly) {
        os::Files().SetFileAttributesA(path, os::kFileAttributeNormal);
    }
    os::Files().DeleteFileA(path);
}

// Where the file name of a path of the given length starts.
size_t NameStart(const char* path, size_t length) {
    size_t start = length;
    while (start > 0 && !IsSeparator(path[start - 1]) && path[start - 1] != ':') {
        --start;
    }
    return start;
}

// A name under the temporary mark, or a copying folder, in any letter case.
bool IsMarked(const std::string& name) {
    if (EqualsNoCase(name.c_str(), kCopyingFolder)) {
        return true;
    }
    if (name.size() < 3) {
        return false;
    }
    const std::string end = ToLower(name.substr(name.size() - 3));
    return end == "~zc" || end == "~zd";
}

}  // namespace

LeftoverCopiesScope::LeftoverCopiesScope() : previous_(g_leftovers) {
    g_leftovers = this;
}

LeftoverCopiesScope::~LeftoverCopiesScope() {
    g_leftovers = previous_;
    // Only an empty copying folder goes; one a failed removal of a
    // temporary copy left filled is looked for by the next run. A run
    // stopped by an exception leaves the rest as a stopped process would.
    try {
        for (const auto& folder : copying_) {
            if (folder.second.state != Copying::kNone) {
                os::Files().RemoveDirectoryA(folder.second.path.c_str());
            }
        }
    } catch (...) {
    }
}

// False only when the loop listed the temporary name's folder and found no
// name under the mark there (a missing folder has none).
bool MayBeThere(const char* temporary) {
    if (g_leftovers == nullptr) {
        return true;
    }
    const std::string folder(temporary, NameStart(temporary, std::strlen(temporary)));
    if (!folder.empty() && folder.back() == ':') {
        return true;  // a drive's current folder: asked name by name
    }
    auto known = g_leftovers->clean_.find(folder);
    if (known == g_leftovers->clean_.end()) {
        std::vector<std::string> names;
        const os::DWORD error = os::Files().ListFolderNames(
            folder.empty() ? "." : std::string(folder, 0, folder.size() - 1).c_str(), &names);
        bool clean = error == os::kErrorFileNotFound || error == os::kErrorPathNotFound;
        if (error == os::kErrorSuccess) {
            clean = true;
            for (const std::string& name : names) {
                clean = clean && !IsMarked(name);
            }
        }
        known = g_leftovers->clean_.emplace(folder, clean).first;
    }
    return !known->second;
}

// A copy of the loop may have left the temporary name: its folder is asked
// name by name from now on.
void MayBeLeft(const char* temporary) {
    if (g_leftovers != nullptr) {
        const std::string folder(temporary, NameStart(temporary, std::strlen(temporary)));
        g_leftovers->clean_[folder] = false;
    }
}

bool TemporaryCopyName(const char* destination, char (&out)[kFullPathSize]) {
    if (destination == nullptr) {
        return false;
    }
    const size_t length = std::strlen(destination);
    if (length == 0 || length >= kFullPathSize || IsSeparator(destination[length - 1])) {
        return false;
    }
    const size_t nameStart = NameStart(destination, length);
    const size_t nameLength = length - nameStart;
    constexpr size_t kMarkLength = 3;
    for (const char* mark : {"~zc", "~zd"}) {
        if (nameLength >= kMarkLength) {
            // The mark takes the place of the name's last characters.
            std::memcpy(out, destination, length + 1);
            std::memcpy(out + length - kMarkLength, mark, kMarkLength + 1);
        } else {
            // A name shorter than the mark takes it after itself (a name of
            // one or two letters could be another file's): when that does
            // not fit, there is no temporary name.
            if (length + kMarkLength >= kFullPathSize) {
                return false;
            }
            std::memcpy(out, destination, length);
            std::memcpy(out + length, mark, kMarkLength + 1);
        }
        if (!EqualsNoCase(out + nameStart, destination + nameStart)) {
            return true;
        }
    }
    return false;
}

// The destination's name in its folder's copying folder, which the loop
// makes at its first copy there: false outside a loop, for a name with no
// folder or a drive's current folder, where the longer path does not fit,
// for a destination of the copying folder's own name, and where the copying
// folder cannot be made (the temporary name beside the destination serves
// there).
bool CopyingPlace(const char* destination, char (&out)[kFullPathSize]) {
    if (g_leftovers == nullptr || destination == nullptr) {
        return false;
    }
    const size_t length = std::strlen(destination);
    const size_t nameStart = NameStart(destination, length);
    constexpr size_t kFolderLength = sizeof kCopyingFolder - 1;
    if (nameStart == 0 || nameStart == length || destination[nameStart - 1] == ':' ||
        length + kFolderLength + 1 >= kFullPathSize ||
        EqualsNoCase(destination + nameStart, kCopyingFolder)) {
        return false;
    }
    const std::string folder(destination, nameStart);
    auto known = g_leftovers->copying_.find(folder);
    if (known == g_leftovers->copying_.end()) {
        const std::string copying = folder + kCopyingFolder;
        bool there = os::Files().CreateDirectoryA(copying.c_str()) == os::kErrorSuccess;
        // A copying folder there already was left by a stopped run: what is
        // in it is asked for name by name.
        bool made = there;
        if (!there) {
            os::DWORD attributes = 0;
            there =
                os::Files().GetFileAttributesA(copying.c_str(), &attributes) == os::kErrorSuccess &&
                (attributes & os::kFileAttributeDirectory) != 0;
        }
        if (there) {
            g_leftovers->clean_[copying + "\\"] = made;
        }
        using Copying = LeftoverCopiesScope::Copying;
        const Copying state = made ? Copying::kMade : there ? Copying::kFound : Copying::kNone;
        known = g_leftovers->copying_
                    .emplace(folder, LeftoverCopiesScope::CopyingFolder{state, copying})
                    .first;
    }
    if (known->second.state == LeftoverCopiesScope::Copying::kNone) {
        return false;
    }
    std::memcpy(out, destination, nameStart);
    std::memcpy(out + nameStart, kCopyingFolder, kFolderLength);
    out[nameStart + kFolderLength] = '\\';
    std::memcpy(out + nameStart + kFolderLength + 1, destination + nameStart,
                length - nameStart + 1);
    return true;
}

// What a stopped run left for a destination: under its temporary name, and
// in its folder's copying folder (which goes too once it is empty, unless
// this loop copies there).
void RemoveLeftoversOf(const char* destination) {
    char temporary[kFullPathSize];
    if (!TemporaryCopyName(destination, temporary) || !MayBeThere(temporary)) {
        return;
    }
    RemoveQuietly(temporary);
    const size_t nameStart = NameStart(destination, std::strlen(destination));
    if (nameStart == 0 || destination[nameStart - 1] == ':') {
        return;
    }
    const std::string folder(destination, nameStart);
    using Copying = LeftoverCopiesScope::Copying;
    const Copying* held = nullptr;
    if (g_leftovers != nullptr) {
        const auto known = g_leftovers->copying_.find(folder);
        held = known == g_leftovers->copying_.end() ? nullptr : &known->second.state;
    }
    if (held != nullptr && *held == Copying::kMade) {
        return;  // the loop made it: nothing of a stopped run is in it
    }
    const std::string copying = folder + kCopyingFolder;
    const std::string inCopying = copying + "\\" + (destination + nameStart);
    os::DWORD attributes = 0;
    if (inCopying.size() < kFullPathSize &&
        os::Files().GetFileAttributesA(copying.c_str(), &attributes) == os::kErrorSuccess &&
        (attributes & os::kFileAttributeDirectory) != 0) {
        RemoveQuietly(inCopying.c_str());
        if (held == nullptr) {
            os::Files().RemoveDirectoryA(copying.c_str());
        }
    }
}

void RemoveLeftoverCopies(const char* source, const char* destination) {
    RemoveLeftoversOf(destination);
    if (source == nullptr || Run().DestPath[0] == '\0') {
        return;
    }
    // The restart path copies the source into Temp\ under its own name
    // first (later copies of one name take a number after it).
    const size_t length = std::strlen(source);
    const std::string inTemp =
        std::string(Run().DestPath) + "Temp\\" + (source + NameStart(source, length));
    char path[kFullPathSize];
    if (inTemp.size() < kFullPathSize) {
        std::memcpy(path, inTemp.c_str(), inTemp.size() + 1);
        RemoveLeftoversOf(path);
    }
}

os::DWORD CopyFileWhole(const char* source, const char* destination) {
    char temporary[kFullPathSize];
    if (source == nullptr ||
        (!CopyingPlace(destination, temporary) && !TemporaryCopyName(destination, temporary)) ||
        EqualsNoCase(temporary, source)) {
        return os::Files().CopyFileA(source, destination, false);
    }
    if (MayBeThere(temporary)) {
        RemoveQuietly(temporary);
    }
    os::DWORD error = os::Files().CopyFileA(source, temporary, false);
    if (error != os::kErrorSuccess) {
        MayBeLeft(temporary);
        RemoveQuietly(temporary);
        return error;
    }
    if (Is9xFamily(Run().OsKind)) {
        // No replacing move: the old file goes first. A stop in between
        // leaves the new copy under its temporary name alone.
        error = os::Files().DeleteFileA(destination);
        if (error == os::kErrorSuccess || error == os::kErrorFileNotFound) {
            error = os::Files().MoveFileA(temporary, destination);
        }
    } else {
        error = os::Files().MoveFileExA(temporary, destination, os::kMoveFileReplaceExisting);
    }
    if (error == os::kErrorSuccess) {
        return error;
    }
    // The move's answer (5 for a file in use as for a read-only one) is not
    // the copy's: the overwriting copy decides, as it always did.
    MayBeLeft(temporary);
    RemoveQuietly(temporary);
    return os::Files().CopyFileA(source, destination, false);
}

}  // namespace zor
