#include "files/full_path.h"

#include <string>

#include "base/log.h"
#include "platform/platform.h"

namespace zor {

namespace {

// The text a path function answers, read again once with the room it asks.
template <typename Call>
std::string PathAnswer(Call call) {
    std::string buffer(kFullPathSize, '\0');
    os::DWORD error = 0;
    os::DWORD n = call(&buffer[0], static_cast<os::DWORD>(buffer.size()), &error);
    if (n >= buffer.size()) {
        buffer.assign(n + 1, '\0');
        n = call(&buffer[0], static_cast<os::DWORD>(buffer.size()), &error);
    }
    if (n == 0 || n >= buffer.size()) {
        return std::string();
    }
    buffer.resize(n);
    return buffer;
}

// The full form of a path; the text itself when the system gives none.
std::string FullForm(const char* path) {
    std::string full = PathAnswer([path](char* b, os::DWORD size, os::DWORD* e) {
        return os::Files().GetFullPathNameA(path, b, size, e);
    });
    return full.empty() ? std::string(path) : full;
}

// The full form of a path, its long form when the entry exists.
std::string Canonical(const char* path) {
    const std::string full = FullForm(path);
    std::string longForm = PathAnswer([&full](char* b, os::DWORD size, os::DWORD* e) {
        return os::Files().GetLongPathNameA(full.c_str(), b, size, e);
    });
    return longForm.empty() ? full : longForm;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    if (SamePathText(a, b)) {
        return true;
    }
    os::DWORD attributes = 0;
    return SameFile(a, b, os::Files().GetFileAttributesA(b, &attributes));
}

bool SameFile(const char* a, const char* b, os::DWORD bState) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    if (SamePathText(a, b)) {
        return true;
    }
    // A missing b has no other name, and no existing file's long form is
    // its full form (b would exist): the full forms decide alone.
    if (bState == os::kErrorFileNotFound || bState == os::kErrorPathNotFound) {
        return SamePathText(FullForm(a).c_str(), FullForm(b).c_str());
    }
    return SamePathText(Canonical(a).c_str(), Canonical(b).c_str());
}

void LogPathTooLong(const FileData& r) {
    LogF(1, 4, "[%s: %s: Src:\"%s%s\" Dest:\"%s%s\"]", "ERROR", "The full path is too long",
         r.SourceDir, r.SourceName, r.DestDir, r.DestName);
}

}  // namespace zor
