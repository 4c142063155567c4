/*
 * Walks a backslash-separated path from its root to its last component, asks the platform for the
 * attributes of each growing prefix and creates a prefix that is not found. The first prefix that
 * can be neither queried nor created ends the walk with 0, and directories made before it stay in
 * place.
 */
#include "base/directories.h"

#include <cstring>
#include <string>

#include "base/log.h"
#include "platform/platform.h"

namespace zor {

int32_t CrearDirectorio(const char* path) {
    try {
        if (path == nullptr) {
            LogF(1, 0, "[%s: %s]", "ERROR", "<CrearDirectorio> DirPath string is null");
            return 0;
        }
        const size_t length = std::strlen(path);
        if (length == 0) {
            LogF(1, 0, "[%s: %s]", "ERROR", "<CrearDirectorio> DirPath length is zero");
            return 0;
        }
        size_t p = 0;
        while (p < length) {
            const char* next = std::strchr(path + p, '\\');
            // Each prefix keeps its trailing backslash. For "C:\a\b" p becomes 3, 5 and 6, giving
            // "C:\", "C:\a\" and "C:\a\b"; without a further backslash p takes the full length,
            // which ends the loop.
            p = next ? static_cast<size_t>(next - path) + 1 : length;
            const std::string prefix(path, p);
            os::DWORD attributes = 0;
            const os::DWORD state = os::Files().GetFileAttributesA(prefix.c_str(), &attributes);
            if (state == os::kErrorSuccess) {
                continue;
            }
            // Only the two not-found codes lead on to creation. Any other code, such as denied
            // access, leaves it unknown whether the prefix exists, so the walk stops.
            if (state != os::kErrorFileNotFound && state != os::kErrorPathNotFound) {
                LogF(1, 0, "[<CrearDirectorio> %s. %s \"%s\"]", "ERROR",
                     "Couldn\xB4t access to directory", prefix.c_str());
                return 0;
            }
            const os::DWORD error = os::Files().CreateDirectoryA(prefix.c_str());
            if (error != os::kErrorSuccess) {
                // The system's message, at most 260 characters.
                const std::string message = os::System().FormatSystemMessage(error).substr(0, 260);
                if (!message.empty()) {
                    LogF(1, 0, "[<CrearDirectorio> %s=%d. %s. %s. \"%s\"]", "Last Error Code",
                         static_cast<int>(error), message.c_str(), "Couldn\xB4t create directory",
                         prefix.c_str());
                } else {
                    LogF(1, 0, "[<CrearDirectorio> %s=%d. %s. \"%s\"]", "Last Error Code",
                         static_cast<int>(error), "Couldn\xB4t create directory", prefix.c_str());
                }
                return 0;
            }
        }
        return 1;
    } catch (...) {
        LogF(1, 0, "[<CrearDirectorio> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
