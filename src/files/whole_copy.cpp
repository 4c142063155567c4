#include "files/whole_copy.h"

#include <cstring>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/platform.h"

namespace zor {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (Lower(*a) != Lower(*b)) {
            return false;
        }
    }
    return *a == *b;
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

}  // namespace

bool TemporaryCopyName(const char* destination, char (&out)[kFullPathSize]) {
    if (destination == nullptr) {
        return false;
    }
    const size_t length = std::strlen(destination);
    if (length == 0 || length >= kFullPathSize || IsSeparator(destination[length - 1])) {
        return false;
    }
    size_t nameStart = length;
    while (nameStart > 0 && !IsSeparator(destination[nameStart - 1]) &&
           destination[nameStart - 1] != ':') {
        --nameStart;
    }
    const size_t nameLength = length - nameStart;
    std::memcpy(out, destination, length + 1);
    for (const char* mark : {"~zc", "~zd"}) {
        // The mark's last characters take the place of the name's last ones.
        const size_t n = nameLength < 3 ? nameLength : 3;
        std::memcpy(out + length - n, mark + 3 - n, n);
        if (!SameText(out + nameStart, destination + nameStart)) {
            return true;
        }
    }
    return false;
}

void RemoveLeftoverCopy(const char* destination) {
    char temporary[kFullPathSize];
    if (TemporaryCopyName(destination, temporary)) {
        RemoveQuietly(temporary);
    }
}

os::DWORD CopyFileWhole(const char* source, const char* destination) {
    char temporary[kFullPathSize];
    if (source == nullptr || !TemporaryCopyName(destination, temporary) ||
        SameText(temporary, source)) {
        return os::Files().CopyFileA(source, destination, false);
    }
    RemoveQuietly(temporary);
    os::DWORD error = os::Files().CopyFileA(source, temporary, false);
    if (error != os::kErrorSuccess) {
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
    RemoveQuietly(temporary);
    return os::Files().CopyFileA(source, destination, false);
}

}  // namespace zor
