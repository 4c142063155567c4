#include "script/script_path.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace zor {

int32_t MakeFullScriptPath(const char* path, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    out[0] = '\0';
    if (path == nullptr || *path == '\0') {
        return 0;
    }
    try {
        // The answer is the length copied, or the size needed (above the
        // buffer's) when the full form does not fit: that is refused, never
        // cut, for a cut path names another file.
        std::vector<char> buffer(size, '\0');
        os::DWORD error = 0;
        const os::DWORD n = os::Files().GetFullPathNameA(
            path, buffer.data(), static_cast<os::DWORD>(buffer.size()), &error);
        if (n == 0 || n >= buffer.size()) {
            return 0;
        }
        std::memcpy(out, buffer.data(), n);
        out[n] = '\0';
        return 1;
    } catch (...) {
        out[0] = '\0';
        return 0;
    }
}

bool ScriptExists(const char* iniPath) {
    os::DWORD attributes = 0;
    return os::Files().GetFileAttributesA(iniPath, &attributes) == os::kErrorSuccess;
}

}  // namespace zor
