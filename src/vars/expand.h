// Expansion of a leading %name% reference of a script value into a
// directory and a file name.
#pragma once

#include <cstdint>

namespace zor {

constexpr int kExpandBufferSize = 261;  // 260 characters and the terminator
constexpr int kMaxReferenceName = 255;  // longest name between the percent signs

// The directory a reference name stands for, into a buffer of
// kExpandBufferSize characters (260 and the terminator, as the expanded
// directory it becomes). 1 on success, 0 when the name cannot be resolved
// or its directory does not fit.
int32_t ResolveSetupVariable(const char* name, char* out);

// Splits a script value (at most 260 characters) into a directory, ending in
// a backslash unless empty, and a file name; both buffers hold 261
// characters. 1 on success, 0 on failure (outputs then unusable).
int32_t ExpandScriptPath(const char* text, char* directory, char* fileName);

}  // namespace zor
