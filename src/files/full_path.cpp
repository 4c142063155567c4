#include "files/full_path.h"

#include <string>
#include <string_view>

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

// The long form of a full path; empty when the system gives none.
std::string AskLongForm(const std::string& full) {
    return PathAnswer([&full](char* b, os::DWORD size, os::DWORD* e) {
        return os::Files().GetLongPathNameA(full.c_str(), b, size, e);
    });
}

// The long form of a full path where the entry exists; the full form
// itself otherwise.
std::string LongOrFull(const std::string& full) {
    std::string longForm = AskLongForm(full);
    return longForm.empty() ? full : longForm;
}

// The directory part of a full path, with its last backslash; empty when
// the path has none.
std::string_view DirectoryOf(const std::string& full) {
    const size_t slash = full.rfind('\\');
    return slash == std::string::npos ? std::string_view()
                                      : std::string_view(full).substr(0, slash + 1);
}

}  // namespace

const std::string& DirectoryForms::LongForm(const std::string& fullDirectory) {
    const auto known = known_.find(fullDirectory);
    if (known != known_.end()) {
        return known->second;
    }
    std::string longForm = AskLongForm(fullDirectory);
    if (longForm.empty()) {
        return fullDirectory;
    }
    return known_.emplace(fullDirectory, std::move(longForm)).first->second;
}

bool SameFile(const char* a, const char* b) {
    DirectoryForms forms;
    return SameFile(a, b, forms);
}

bool SameFile(const char* a, const char* b, DirectoryForms& forms) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    if (SamePathText(a, b)) {
        return true;
    }
    const std::string fullA = FullForm(a);
    const std::string fullB = FullForm(b);
    if (SamePathText(fullA.c_str(), fullB.c_str())) {
        return true;
    }
    // A long form names each directory on the way by its long name, so two
    // files whose directories' long forms differ are two files, whether
    // they exist or not.
    const std::string_view dirA = DirectoryOf(fullA);
    const std::string_view dirB = DirectoryOf(fullB);
    if (!dirA.empty() && !dirB.empty()) {
        const std::string directoryA(dirA);
        const std::string directoryB(dirB);
        if (!SamePathText(forms.LongForm(directoryA).c_str(), forms.LongForm(directoryB).c_str())) {
            return false;
        }
    }
    // Two names in one directory: an existing file's long form, a missing
    // one's full form (a missing file has no other name).
    return SamePathText(LongOrFull(fullA).c_str(), LongOrFull(fullB).c_str());
}

void LogPathTooLong(const FileData& r) {
    LogF(1, 4, "[%s: %s: Src:\"%s%s\" Dest:\"%s%s\"]", "ERROR", "The full path is too long",
         r.SourceDir, r.SourceName, r.DestDir, r.DestName);
}

}  // namespace zor
