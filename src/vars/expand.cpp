/*
 * Turns a script value with a leading %name% into a directory and a file name. ExpandScriptPath
 * cuts out the name, has ResolveSetupVariable find its directory, joins the rest of the text and
 * splits the result at the last backslash. Names are tried in a fixed order: the run's own paths,
 * the Windows directories, then the table of defined variables, so a built-in name hides a defined
 * one. A result too long for its buffer is refused, not cut.
 */
#include "vars/expand.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/runstate.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "vars/variables.h"

namespace zor {

namespace {

// The resolved directory goes into a result of 261 characters: a variable
// value of 259 characters with its backslash (260) fits.
constexpr size_t kResolveBufferSize = kExpandBufferSize;

void AppendBackslash(std::string& text) {
    if (!text.empty() && text.back() != '\\') {
        text += '\\';
    }
}

// Copies text into a buffer of the given size; false (nothing copied) when
// it does not fit whole. Overlong paths fail rather than point elsewhere.
bool CopyWhole(const char* text, size_t length, char* out, size_t size) {
    // One byte is kept for the terminator: a buffer of 261 takes 260 characters and refuses 261.
    if (length + 1 > size) {
        return false;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}
bool CopyWhole(const std::string& text, char* out, size_t size) {
    return CopyWhole(text.data(), text.size(), out, size);
}
bool CopyWhole(const char* text, char* out, size_t size) {
    return CopyWhole(text, std::strlen(text), out, size);
}

}  // namespace

int32_t ResolveSetupVariable(const char* name, char* out) {
    if (name == nullptr || out == nullptr || *name == '\0') {
        return 0;
    }
    const RunState& run = Run();
    if (EqualsNoCase(name, "InstallPath")) {
        return CopyWhole(run.DestPath, out, kResolveBufferSize) ? 1 : 0;
    }
    if (EqualsNoCase(name, "SrcPath")) {
        return CopyWhole(run.SourcePath, out, kResolveBufferSize) ? 1 : 0;
    }
    if (EqualsNoCase(name, "windows")) {
        char windows[260];
        const os::UINT n = os::System().GetWindowsDirectoryA(windows, sizeof windows);
        // When the buffer is too short the Windows call returns the size it needs, so a number at
        // or above the buffer's size means that no usable path was written.
        if (n == 0 || n >= sizeof windows) {
            return 0;
        }
        // Goes out without a closing backslash, as InstallPath and SrcPath may; ExpandScriptPath
        // adds it where it is lacking.
        return CopyWhole(windows, out, kResolveBufferSize) ? 1 : 0;
    }
    char systemBuffer[261];
    // Fetched for every name that gets this far, so a failure here also fails a name that stands
    // in the table.
    const os::UINT n = os::System().GetSystemDirectoryA(systemBuffer, sizeof systemBuffer);
    if (n == 0 || n >= sizeof systemBuffer) {
        return 0;
    }
    std::string system(systemBuffer);
    AppendBackslash(system);
    // Compared with regard to case, unlike the other built-in names: another spelling goes on to
    // the table.
    if (std::strcmp(name, "System") == 0) {
        return CopyWhole(system, out, kResolveBufferSize) ? 1 : 0;
    }
    if (EqualsNoCase(name, "Drivers")) {
        return CopyWhole(system + "Drivers\\", out, kResolveBufferSize) ? 1 : 0;
    }
    std::string value;
    if (!LookupSetupVariable(name, &value)) {
        return 0;
    }
    return CopyWhole(value + "\\", out, kResolveBufferSize) ? 1 : 0;
}

int32_t ExpandScriptPath(const char* text, char* directory, char* fileName) {
    try {
        if (text == nullptr || directory == nullptr || fileName == nullptr || *text == '\0') {
            return 0;
        }
        // Reads at most 261 bytes, so a text without a terminator is refused instead of being read
        // past its end.
        const size_t length = strnlen(text, kExpandBufferSize);
        if (length >= kExpandBufferSize) {
            return 0;  // longer than a script value may be
        }
        // The directory is made in place (no allocation for each path): at
        // most the resolved value, a backslash, the rest of the text and
        // another backslash.
        char working[kResolveBufferSize + kExpandBufferSize + 2];
        size_t used = 0;
        // Copies without a bounds check and relies on the size of working: at most 260 resolved
        // characters, a backslash, 260 of the text and a backslash make 522, and it holds 524.
        auto append = [&](std::string_view part) {
            std::memcpy(working + used, part.data(), part.size());
            used += part.size();
        };
        auto appendBackslash = [&] {
            if (used > 0 && working[used - 1] != '\\') {
                working[used++] = '\\';
            }
        };
        size_t pos = 0;
        if (text[0] == '%') {
            const char* close = std::strchr(text + 1, '%');
            if (close == nullptr) {
                return 0;
            }
            const size_t nameLength = static_cast<size_t>(close - text) - 1;
            if (nameLength == 0 || nameLength > kMaxReferenceName) {
                return 0;
            }
            char name[kMaxReferenceName + 1];
            std::memcpy(name, text + 1, nameLength);
            name[nameLength] = '\0';
            char resolved[kResolveBufferSize];
            if (!ResolveSetupVariable(name, resolved)) {
                return 0;
            }
            append(std::string_view(resolved, strnlen(resolved, kResolveBufferSize - 1)));
            appendBackslash();
            // Steps over the name and both percent signs, then over one backslash, since the
            // directory already ends in one. For "%InstallPath%\bin\a.dll" the name has 11
            // characters, pos becomes 13 and then 14, and "bin\a.dll" is left, which splits into
            // "bin" and "a.dll".
            pos = nameLength + 2;
            if (text[pos] == '\\') {
                ++pos;
            }
        }
        const std::string_view remainder(text + pos, length - pos);
        // The last separator after the first character splits the directory
        // from the file name.
        size_t cut = remainder.size() > 1 ? remainder.rfind('\\') : std::string_view::npos;
        // A backslash in first place does not split: "\a.dll" without a reference stays whole as
        // the file name, with an empty directory.
        if (cut == 0) {
            cut = std::string_view::npos;
        }
        std::string_view file = remainder;
        if (cut != std::string_view::npos) {
            append(remainder.substr(0, cut));
            file = remainder.substr(cut + 1);
        }
        appendBackslash();
        // Both lengths are tested before either output is written. Each part has its own limit, so
        // the two together can exceed 260 characters, and a caller that joins them must check
        // again.
        if (used >= kExpandBufferSize || file.size() >= kExpandBufferSize) {
            return 0;
        }
        std::memcpy(directory, working, used);
        directory[used] = '\0';
        std::memcpy(fileName, file.data(), file.size());
        fileName[file.size()] = '\0';
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace zor
