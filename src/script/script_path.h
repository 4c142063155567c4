// The installation script's path in the form every reader finds it by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zor {

// Size of a script path buffer, the terminator included.
constexpr size_t kScriptPathSize = 261;

// The full form of the script path, made by the system's path function
// (GetFullPathNameA): a bare name or a relative path is taken from the
// current directory, where an existence check (GetFileAttributesA) finds
// it, and not from the Windows directory, where the profile reader would
// look for a bare name. 1 with out holding the full path; 0 with out empty
// (when size allows) when path or out is null, path is empty, the system
// refuses the path, or its full form does not fit size characters with the
// terminator.
int32_t MakeFullScriptPath(const char* path, char* out, size_t size);

// Whether the script is there: GetFileAttributesA answers for its path.
bool ScriptExists(const char* iniPath);

}  // namespace zor
