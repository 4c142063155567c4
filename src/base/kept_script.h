// The installation script read once per operation: its sections answered
// from memory by the platform's profile reader as a model, where the file
// holds only what the model has been shown to answer as the platform does.
// The file's size and time are asked once per pass and the file is read
// again when they changed; anything else is the platform's profile call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/profile_model.h"
#include "platform/types.h"

namespace zor {

// One operation's kept copy of its script, for its lifetime.
class KeptScript {
  public:
    KeptScript();
    ~KeptScript();
    KeptScript(const KeptScript&) = delete;
    KeptScript& operator=(const KeptScript&) = delete;

  private:
    friend class ScriptReadingPass;
    friend os::DWORD ReadScriptSection(const char* iniPath, const char* section, char* buffer,
                                       os::DWORD size);
    std::string path_;
    uint64_t size_ = 0;
    os::FileTime time_{};
    std::unique_ptr<os::ProfileFile> file_;  // null: the platform answers
    bool checked_ = false;                   // asked about in this pass
    int passes_ = 0;                         // passes open (nested ones count once)
    KeptScript* previous_;
};

// One pass over the script (sizing, counting or loading): the file's size
// and time are asked at its first read. Nested passes are one pass.
class ScriptReadingPass {
  public:
    ScriptReadingPass();
    ~ScriptReadingPass();
    ScriptReadingPass(const ScriptReadingPass&) = delete;
    ScriptReadingPass& operator=(const ScriptReadingPass&) = delete;
};

// GetPrivateProfileSectionA of the script (size at least 2): from the kept
// copy inside a pass of an operation, otherwise the platform's call.
os::DWORD ReadScriptSection(const char* iniPath, const char* section, char* buffer, os::DWORD size);

}  // namespace zor
