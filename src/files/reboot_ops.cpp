// Scheduling a copy or a deletion for the next start: the pending file
// operations of the NT family, the "rename" section of WININIT.INI on 9x.
#include "files/reboot_ops.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/directories.h"
#include "base/log.h"
#include "base/osdetect.h"
#include "base/result_word.h"
#include "base/runstate.h"
#include "files/read_only.h"
#include "files/whole_copy.h"
#include "platform/pending_renames.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "vars/expand.h"
#include "zorset.h"

namespace zor {

namespace {

constexpr size_t kPathSize = 261;  // 260 characters and the terminator

void Append(const char* text) {
    WriteLog(text, 0, 0);
}

void AppendError(const char* text, os::DWORD error) {
    LogF(0, 0, "[%s=%d. %s]", "Error Code", static_cast<int>(error), text);
}

bool NotFound(os::DWORD error) {
    return error == os::kErrorFileNotFound || error == os::kErrorPathNotFound;
}

os::DWORD AttributesError(const char* path) {
    os::DWORD attributes = 0;
    return os::Files().GetFileAttributesA(path, &attributes);
}

// Copies text into a path buffer; false when it does not fit.
bool CopyPath(char (&out)[kPathSize], const std::string& text) {
    if (text.size() >= kPathSize) {
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Whether an operation the next start carries out takes the file as its
// source. A copy in Temp\ that none takes was left by a run stopped between
// the copy and its scheduling. A list that cannot be read names it.
bool TakenByPendingOperation(const std::string& path) {
    if (Is9xFamily(Run().OsKind)) {
        char windows[kPathSize];
        char shortPath[kPathSize];
        os::DWORD error = 0;
        const os::UINT n = os::System().GetWindowsDirectoryA(windows, sizeof windows);
        const os::DWORD s =
            os::Files().GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath, &error);
        if (n == 0 || n > 260 || s == 0 || s >= sizeof shortPath) {
            return true;
        }
        const std::string wininit = std::string(windows) + "\\WININIT.INI";
        std::string lines(32768, '\0');
        const os::DWORD got = os::Profile().GetPrivateProfileSectionA(
            "rename", lines.data(), static_cast<os::DWORD>(lines.size()), wininit.c_str(), &error);
        if (got + 2 >= lines.size()) {
            return true;  // more than the buffer holds: counted as named
        }
        // Each line is "target=source", the names short.
        for (size_t at = 0; at < got && lines[at] != '\0';) {
            const std::string line(lines.c_str() + at);
            at += line.size() + 1;
            const size_t equals = line.find('=');
            if (equals != std::string::npos &&
                EqualsNoCase(std::string_view(line).substr(equals + 1), shortPath)) {
                return true;
            }
        }
        return false;
    }
    os::HKEY key = nullptr;
    os::DWORD error = os::Registry().RegOpenKeyExA(
        os::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", os::kKeyRead,
        &key);
    if (error != os::kErrorSuccess) {
        return error != os::kErrorFileNotFound;
    }
    os::DWORD type = 0, size = 0;
    std::string data;
    error =
        os::Registry().RegQueryValueExA(key, "PendingFileRenameOperations", &type, nullptr, &size);
    if (error == os::kErrorSuccess && size > 0) {
        data.resize(size);
        error = os::Registry().RegQueryValueExA(key, "PendingFileRenameOperations", &type,
                                                reinterpret_cast<os::BYTE*>(data.data()), &size);
        data.resize(error == os::kErrorSuccess ? size : 0);
    }
    os::Registry().RegCloseKey(key);
    if (error != os::kErrorSuccess) {
        return error != os::kErrorFileNotFound;
    }
    const std::vector<std::string> items = os::SplitPendingRenames(data);
    for (size_t i = 0; i < items.size(); i += 2) {
        std::string_view source = items[i];
        if (StartsWithNoCase(source, "\\??\\")) {
            source.remove_prefix(4);
        }
        if (EqualsNoCase(source, path)) {
            return true;
        }
    }
    return false;
}

// The temporary copy of a file in the Temp directory. Two files of the same
// name scheduled before a restart must not share one copy, so a name that an
// operation of the next start takes is followed by ".1", ".2", ...; a copy no
// operation takes is left over from a stopped run and is taken again.
bool TemporaryCopyPath(const std::string& tempDir, const char* fileName, char (&out)[kPathSize]) {
    const std::string base = tempDir + fileName;
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate = n == 0 ? base : base + "." + std::to_string(n);
        if (candidate.size() >= kPathSize) {
            return false;
        }
        const os::DWORD state = AttributesError(candidate.c_str());
        if (NotFound(state) ||
            (state == os::kErrorSuccess && !TakenByPendingOperation(candidate))) {
            return CopyPath(out, candidate);
        }
    }
    return false;
}

// The short form of a path into a path buffer; false on failure.
bool ShortPath(const char* path, char (&out)[kPathSize], os::DWORD* error) {
    *error = 0;
    const os::DWORD n = os::Files().GetShortPathNameA(path, out, kPathSize, error);
    return n != 0 && n <= 260;
}

int32_t ScheduleOn9x(const char* fileToMove, const char* destination, bool copyMode,
                     int32_t* resultWord) {
    char windows[kPathSize];
    const os::UINT n = os::System().GetWindowsDirectoryA(windows, sizeof windows);
    if (n == 0 || n > 260) {
        // The directory query leaves no error number of its own.
        AppendError("Couldn\xB4t get windows directory", 0);
        return 0;
    }
    const std::string wininit = std::string(windows) + "\\WININIT.INI";
    char shortMove[kPathSize];
    os::DWORD error = 0;
    if (!ShortPath(fileToMove, shortMove, &error)) {
        LogF(0, 0, "[%s=%d. %s: %s]", "Error Code", static_cast<int>(error),
             "Couldn\xB4t get short path", fileToMove);
        return 0;
    }
    char key[kPathSize] = "NUL";
    if (copyMode && !ShortPath(destination, key, &error)) {
        LogF(0, 0, "[%s=%d. %s: %s]", "Error Code", static_cast<int>(error),
             "Couldn\xB4t get short path", destination);
        return 0;
    }
    if (!AppendLineToIniSection(key, shortMove, "rename", wininit.c_str())) {
        LogF(0, 0, "[%s. %s]", "ERROR", "Couldn\xB4t append field to Winini.ini section");
        return 0;
    }
    SetResultBits(resultWord, NeedReboot);
    return 1;
}

int32_t ScheduleOnNt(const char* fileToMove, const char* destination, bool copyMode,
                     const char* tempDir, int32_t* resultWord) {
    const os::DWORD flags = os::kMoveFileReplaceExisting | os::kMoveFileDelayUntilReboot;
    os::DWORD error = os::Files().MoveFileExA(fileToMove, copyMode ? destination : nullptr, flags);
    if (error != os::kErrorSuccess) {
        AppendError("Couldn\xB4t delay copy or delete file until reboot", error);
        return 0;
    }
    SetResultBits(resultWord, NeedReboot);
    if (copyMode && AttributesError(tempDir) == os::kErrorSuccess) {
        // Pending operations run in order: the last removal scheduled in a
        // run finds the directory empty.
        error = os::Files().MoveFileExA(tempDir, nullptr, flags);
        if (error != os::kErrorSuccess) {
            AppendError("Couldn\xB4t delay copy or delete Temp directory until reboot", error);
        } else {
            SetResultBits(resultWord, NeedReboot);
        }
    }
    return 1;
}

}  // namespace

int32_t MarkFileForCopyOrDeleteOnReboot(const char* path, const char* destination,
                                        int32_t* resultWord) {
    if (path == nullptr || resultWord == nullptr) {
        Append("<MarkFileForCopyOrDeleteOnReboot> Error, Invalid params. ");
        return 0;
    }
    const bool copyMode = destination != nullptr && *destination != '\0';
    char tempDir[kPathSize] = "";
    char fileToMove[kPathSize];
    if (copyMode) {
        if (NotFound(AttributesError(path))) {
            Append("<MarkFileForCopyOrDeleteOnReboot> Error, source file doesn\xB4t exists. ");
            return 0;
        }
        LogF(0, 0, "[%s]", "Creating Temp directory");
        if (!CopyPath(tempDir, std::string(Run().DestPath) + "Temp\\") ||
            !CrearDirectorio(tempDir)) {
            LogF(0, 0, "[%s. %s]", "ERROR", "Couldn\xB4t create directory");
            return 0;
        }
        Append("[OK]");
        char directory[kExpandBufferSize] = "";
        char fileName[kExpandBufferSize] = "";
        if (!ExpandScriptPath(path, directory, fileName) ||
            !TemporaryCopyPath(tempDir, fileName, fileToMove)) {
            AppendError("Couldn\xB4t copy temp file", os::kErrorInvalidName);
            return 0;
        }
        // Whole or absent there too: a cut copy must not be what the
        // restart puts in place.
        const os::DWORD error = CopyFileWhole(path, fileToMove);
        if (error != os::kErrorSuccess) {
            AppendError("Couldn\xB4t copy temp file", error);
            return 0;
        }
        LogF(0, 0, "[%s]", "Temp file created");
    } else if (!CopyPath(fileToMove, path)) {
        AppendError("Couldn\xB4t delay copy or delete file until reboot", os::kErrorInvalidName);
        return 0;
    }

    const os::DWORD state = AttributesError(path);
    if (NotFound(state)) {
        Append("<MarkFileForCopyOrDeleteOnReboot> The file no longer exists. ");
        return 1;
    }
    if (state != os::kErrorSuccess) {
        // Nothing is scheduled for a file that cannot be examined: that is a
        // failure, not a change promised for the restart.
        Append("<MarkFileForCopyOrDeleteOnReboot> The file is not accessible. ");
        return 0;
    }
    // The restart can neither replace nor delete a read-only file.
    if (!ClearReadOnlyAttribute(copyMode ? destination : path)) {
        return 0;
    }

    const int32_t kind = Run().OsKind;
    int32_t scheduled;
    if (kind == kOsUnknown || kind == kOsReserved) {
        Append("<MarkFileForCopyOrDeleteOnReboot> Error, Invalid OS. ");
        return 0;
    } else if (Is9xFamily(kind)) {
        scheduled = ScheduleOn9x(fileToMove, destination, copyMode, resultWord);
    } else if (IsNtFamily(kind)) {
        scheduled = ScheduleOnNt(fileToMove, destination, copyMode, tempDir, resultWord);
    } else {
        LogF(0, 0, "<MarkFileForCopyOrDeleteOnReboot> Error, Unknow OS. Code OS: %d",
             static_cast<int>(kind));
        return 0;
    }
    if (!scheduled) {
        return 0;
    }
    LogF(0, 0, "[%s]%s", "File marked to be copied or deleted on reboot", "[OK]");
    return 1;
}

}  // namespace zor
