/*
 * Removes the read-only attribute so that a file can be replaced or deleted. The one-argument form
 * queries the path and passes the answer to the other, which decides and writes.
 */
#include "files/read_only.h"

#include "base/log.h"
#include "platform/platform.h"

namespace zor {

int32_t ClearReadOnlyAttribute(const char* path) {
    if (path == nullptr) {
        return 1;
    }
    os::DWORD attributes = 0;
    // This asks the platform directly, not KnownAttributes, so the decision rests on the file's
    // present state.
    const os::DWORD state = os::Files().GetFileAttributesA(path, &attributes);
    return ClearReadOnlyAttribute(path, state, attributes);
}

int32_t ClearReadOnlyAttribute(const char* path, os::DWORD state, os::DWORD attributes) {
    if (path == nullptr || state != os::kErrorSuccess ||
        (attributes & os::kFileAttributeReadOnly) == 0) {
        return 1;
    }
    // The attributes the file keeps; none left is "normal".
    os::DWORD kept = attributes & ~(os::kFileAttributeReadOnly | os::kFileAttributeDirectory);
    // A read-only file with the archive attribute keeps archive; one that was only read-only
    // leaves 0 and gets normal instead.
    if (kept == 0) {
        kept = os::kFileAttributeNormal;
    }
    const os::DWORD error = os::Files().SetFileAttributesA(path, kept);
    if (error != os::kErrorSuccess) {
        LogF(0, 0, "[%s=%d. %s]", "Error Code", static_cast<int>(error),
             "Couldn\xB4t clear the read-only attribute");
        return 0;
    }
    LogF(0, 0, "[%s]", "Read-only attribute cleared");
    return 1;
}

}  // namespace zor
