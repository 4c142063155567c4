// A read-only file refuses to be replaced or deleted, now and at the next
// restart: its attribute is cleared first.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace zor {

// Clears the read-only attribute of an existing file, appending
// "[Read-only attribute cleared]" to the caller's log line. 1 when the file
// is not read-only now (also when it does not exist or carried no such
// attribute, with nothing logged); 0 when the attribute stays, with
// "[Error Code=%d. Couldn\xB4t clear the read-only attribute]" appended.
int32_t ClearReadOnlyAttribute(const char* path);
// The same, with the answer of GetFileAttributesA for the path (state and
// attributes) already at hand.
int32_t ClearReadOnlyAttribute(const char* path, os::DWORD state, os::DWORD attributes);

}  // namespace zor
