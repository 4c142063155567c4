/*
 * Turns an error code into a fixed message by using its distance from the lowest code as a table
 * index.
 */
#include "base/errors.h"

#include <cstdio>

#include "base/runstate.h"

namespace zor {

namespace {
// Messages of the codes -21 to -4, in that order.
const char* const kMessages[] = {
    "Couldn\xB4t alloc memory",
    "Access not allowed",
    "Unhandled exception",
    "User hasn\xB4t administrator privileges",
    "Operating system not recognized",
    "Couldn\xB4t create log file.",
    "Incorrect params.",
    "Couldn\xB4t create dest path.",
    "Couldn\xB4t access to ini file.",
    "Couldn\xB4t access to dest path.",
    "Couldn\xB4t access to source path.",
    "Couldn\xB4t read ini file. Probably had sintax errors.",
    "Couldn\xB4t install registry entries.",
    "Couldn\xB4t install services.",
    "Couldn\xB4t install files.",
    "Couldn\xB4t uninstall registry entries.",
    "Couldn\xB4t uninstall services.",
    "Couldn\xB4t uninstall files.",
};
}  // namespace

int32_t ErrorCodeToText(int32_t code, char* buffer) {
    if (buffer == nullptr) {
        return 0;
    }
    // The bounds match the 18 table entries: -21 reads index 0 and -4 reads index 17. A message
    // added to the table needs the range and possibly the offset changed too.
    if (code >= -21 && code <= -4) {
        std::snprintf(buffer, kTextBufferSize, "%s", kMessages[code + 21]);
        return 1;
    }
    // An unlisted code still fills the buffer, so it holds a terminated text either way.
    std::snprintf(buffer, kTextBufferSize, "%s", "Unknown error");
    return 0;
}

}  // namespace zor
