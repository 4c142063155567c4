// What the decision pass already knows of its paths. Within the checks of
// one record, an answer of GetFileAttributesA stands until a call of the
// step changes the machine; over the pass, a destination folder found
// stays found (the pass only ever adds folders). Outside a pass every
// question goes to the platform.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace zor {

// The pass's memory of destination folders, for its lifetime.
class KnownFoldersScope {
  public:
    KnownFoldersScope();
    ~KnownFoldersScope();
    KnownFoldersScope(const KnownFoldersScope&) = delete;
    KnownFoldersScope& operator=(const KnownFoldersScope&) = delete;

  private:
    struct Folder {
        std::string path;
        os::DWORD attributes;
    };
    std::vector<Folder> found_;
    KnownFoldersScope* previous_;
    friend os::DWORD FolderAttributes(const char* directory, os::DWORD* attributes);
};

// One record's memory of attribute answers, for its lifetime.
class KnownAttributesScope {
  public:
    KnownAttributesScope();
    ~KnownAttributesScope();
    KnownAttributesScope(const KnownAttributesScope&) = delete;
    KnownAttributesScope& operator=(const KnownAttributesScope&) = delete;

  private:
    struct Answer {
        std::string path;
        os::DWORD error;
        os::DWORD attributes;
    };
    std::vector<Answer> answers_;
    KnownAttributesScope* previous_;
    friend os::DWORD KnownAttributes(const char* path, os::DWORD* attributes);
    friend void ForgetKnownAttributes();
};

// GetFileAttributesA, answered from the record's memory when it has asked.
os::DWORD KnownAttributes(const char* path, os::DWORD* attributes);

// The same for a destination folder: a folder the pass found is found.
os::DWORD FolderAttributes(const char* directory, os::DWORD* attributes);

// A call of the step changed the machine: the record's answers are dropped.
void ForgetKnownAttributes();

}  // namespace zor
