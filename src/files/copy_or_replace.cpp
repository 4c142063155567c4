// The copy primitive of the file steps: now, or at the next restart.
#include <cstring>
#include <string>

#include "base/log.h"
#include "files/full_path.h"
#include "files/install_files.h"
#include "files/read_only.h"
#include "files/reboot_ops.h"
#include "files/whole_copy.h"
#include "platform/platform.h"

namespace zor {

namespace {

// forms: the pass's directory forms for the same-file test, or null when the
// caller has made that test.
int32_t CopyOrReplace(const char* source, const char* destination, int32_t* resultWord,
                      DirectoryForms* forms) {
    try {
        LogF(1, 5, "<CopyOrReplaceFile> Src:\"%s\" Dest:\"%s\"", source ? source : "",
             destination ? destination : "");
        // One file named two ways (letter case, a short name, "." or "/"
        // spellings) would be copied onto itself and scheduled through Temp.
        if (forms != nullptr && source != nullptr && destination != nullptr &&
            SameFile(source, destination, *forms)) {
            WriteLog("Source file is the same than dest file. No need to copy.", 0, 0);
            WriteLog("[OK]", 0, 0);
            return 1;
        }
        os::DWORD error = CopyFileWhole(source, destination);
        if (error != os::kErrorSuccess && destination != nullptr) {
            // A read-only destination refuses the copy, and the restart could
            // not replace it either: the attribute goes, then the refused
            // copy is made again.
            os::DWORD attributes = 0;
            const os::DWORD state = os::Files().GetFileAttributesA(destination, &attributes);
            const bool readOnly =
                state == os::kErrorSuccess && (attributes & os::kFileAttributeReadOnly) != 0;
            if (!ClearReadOnlyAttribute(destination, state, attributes)) {
                return 0;
            }
            if (readOnly && error == os::kErrorAccessDenied) {
                error = CopyFileWhole(source, destination);
            }
        }
        if (error == os::kErrorSuccess) {
            WriteLog("[OK]", 0, 0);
            return 1;
        }
        if (error == os::kErrorSharingViolation) {
            LogF(0, 0,
                 "Couldn\xB4t copy or replace file. The process cannot access the file because "
                 "another process has locked a portion of the file. LastErrorCode:\"%d\"",
                 static_cast<int>(error));
        } else {
            const std::string message = os::System().FormatSystemMessage(error).substr(0, 260);
            if (!message.empty()) {
                LogF(0, 0,
                     "Couldn\xB4t copy or replace file. LastErrorCode=\"%d\" ErrorMessage:\"%s\"",
                     static_cast<int>(error), message.c_str());
            } else {
                LogF(0, 0, "Couldn\xB4t copy or replace file. LastErrorCode:\"%d\"",
                     static_cast<int>(error));
            }
        }
        return MarkFileForCopyOrDeleteOnReboot(source, destination, resultWord);
    } catch (...) {
        LogF(1, 0, "[<CopyOrReplaceFile> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace

int32_t CopyOrReplaceFile(const char* source, const char* destination, int32_t* resultWord) {
    DirectoryForms forms;
    return CopyOrReplace(source, destination, resultWord, &forms);
}

int32_t CopyOrReplaceFile(const char* source, const char* destination, int32_t* resultWord,
                          DirectoryForms& forms) {
    return CopyOrReplace(source, destination, resultWord, &forms);
}

int32_t CopyOrReplaceDistinctFile(const char* source, const char* destination,
                                  int32_t* resultWord) {
    return CopyOrReplace(source, destination, resultWord, nullptr);
}

}  // namespace zor
