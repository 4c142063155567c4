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

// A name under the temporary mark, in any letter case.
bool IsMarked(const std::string& name) {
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

void RemoveLeftoverCopies(const char* source, const char* destination) {
    char temporary[kFullPathSize];
    if (TemporaryCopyName(destination, temporary) && MayBeThere(temporary)) {
        RemoveQuietly(temporary);
    }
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
        if (TemporaryCopyName(path, temporary) && MayBeThere(temporary)) {
            RemoveQuietly(temporary);
        }
    }
}

os::DWORD CopyFileWhole(const char* source, const char* destination) {
    char temporary[kFullPathSize];
    if (source == nullptr || !TemporaryCopyName(destination, temporary) ||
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
