/*
 * Answers attribute queries from memory while a scope object is alive, and from the platform
 * otherwise. Each scope puts itself in a file-level pointer and restores the previous one when
 * destroyed, so scopes must end in reverse order of creation. A folder query looks in the pass's
 * folders first, then in the record's answers, then asks the platform.
 */
#include "files/known_attributes.h"

#include "platform/platform.h"

namespace zor {

namespace {
// The engine runs one operation at a time on its caller's thread.
KnownFoldersScope* g_folders = nullptr;
KnownAttributesScope* g_record = nullptr;
}  // namespace

KnownFoldersScope::KnownFoldersScope() : previous_(g_folders) {
    g_folders = this;
}

KnownFoldersScope::~KnownFoldersScope() {
    g_folders = previous_;
}

KnownAttributesScope::KnownAttributesScope() : previous_(g_record) {
    g_record = this;
}

KnownAttributesScope::~KnownAttributesScope() {
    g_record = previous_;
}

os::DWORD KnownAttributes(const char* path, os::DWORD* attributes) {
    if (g_record == nullptr || path == nullptr) {
        return os::Files().GetFileAttributesA(path, attributes);
    }
    for (const KnownAttributesScope::Answer& a : g_record->answers_) {
        // The match is exact text: another spelling or letter case of the same path just costs one
        // more query.
        if (a.path == path) {
            *attributes = a.attributes;
            return a.error;
        }
    }
    os::DWORD found = 0;
    const os::DWORD error = os::Files().GetFileAttributesA(path, &found);
    *attributes = found;
    // Failures are stored too, so a path found missing stays missing for this record until
    // ForgetKnownAttributes is called.
    g_record->answers_.push_back({path, error, found});
    return error;
}

os::DWORD FolderAttributes(const char* directory, os::DWORD* attributes) {
    if (g_folders == nullptr || directory == nullptr) {
        return KnownAttributes(directory, attributes);
    }
    for (const KnownFoldersScope::Folder& f : g_folders->found_) {
        if (f.path == directory) {
            *attributes = f.attributes;
            return os::kErrorSuccess;
        }
    }
    const os::DWORD error = KnownAttributes(directory, attributes);
    // Only an existing directory is remembered for the pass; a missing one may be created later
    // and must be asked for again.
    if (error == os::kErrorSuccess && (*attributes & os::kFileAttributeDirectory)) {
        g_folders->found_.push_back({directory, *attributes});
    }
    return error;
}

void ForgetKnownAttributes() {
    if (g_record != nullptr) {
        g_record->answers_.clear();
    }
}

}  // namespace zor
