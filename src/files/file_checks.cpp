// The access checks of one file record: its paths are given, its source can
// be read, its destination directory exists or can be created.
#include "base/directories.h"
#include "base/flags.h"
#include "base/log.h"
#include "base/runstate.h"
#include "files/copy_policy.h"
#include "files/known_attributes.h"
#include "platform/platform.h"

namespace zor {

namespace {

// A failed check: deselect under the flag (1), otherwise an error (0).
int32_t FailCheck(uint32_t flag, const char* activatedLine, const char* notActivatedLine,
                  int32_t* installFile) {
    // The flag decides how severe a failure is: when it is set, the caller carries on and loses
    // only this entry; when it is not, 0 goes back as an error and *installFile keeps its value.
    if (SetupFlag(flag)) {
        LogF(1, 5, "%s", activatedLine);
        // A null installFile still answers 1; there is just nowhere to record the deselection.
        if (installFile) {
            *installFile = 0;
        }
        return 1;
    }
    LogF(1, 5, "%s", notActivatedLine);
    return 0;
}

}  // namespace

// The pointers are tested before the characters they point to, so a null argument takes the same
// flag-controlled path as an empty string.
int32_t CheckFileData(const char* directory, const char* fileName, int32_t* installFile) {
    if (directory != nullptr && fileName != nullptr && *directory != '\0' && *fileName != '\0') {
        return 1;
    }
    return FailCheck(ZORSETUP_IGNORE_IF_FILEDATAINCORRECT,
                     "<CheckFileData>File Data incorrect. ZORSETUP_IGNORE_IF_FILEDATAINCORRECT "
                     "flag is activated, the file will not be installed",
                     "<CheckFileData>File Data incorrect. ZORSETUP_IGNORE_IF_FILEDATAINCORRECT "
                     "flag is not activated. Error.",
                     installFile);
}

// Access is judged by whether the attributes of the path can be obtained. A null path is not
// looked up and counts as a failed check, so the flag can ignore it too.
int32_t CheckFileReadAccess(const char* path, int32_t* installFile) {
    os::DWORD attributes = 0;
    if (path != nullptr && KnownAttributes(path, &attributes) == os::kErrorSuccess) {
        return 1;
    }
    return FailCheck(ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE,
                     "<CheckFileReadAccess>Couldn\xB4t access to file. "
                     "ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE flag is activated, the file will not "
                     "be installed",
                     "<CheckFileReadAccess>Couldn\xB4t access to file. "
                     "ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE flag is not activated. Error",
                     installFile);
}

// A directory whose attributes can be read passes at once; a missing one passes once it has been
// created.
int32_t CheckDirWriteAccessAndCreate(const char* directory, int32_t* installFile) {
    if (directory != nullptr) {
        os::DWORD attributes = 0;
        const os::DWORD state = FolderAttributes(directory, &attributes);
        if (state == os::kErrorSuccess) {
            return 1;
        }
        // Only the two "not found" codes lead to creation. Another error, such as access denied,
        // does not show that the directory is missing, so it goes straight to FailCheck.
        if (state == os::kErrorFileNotFound || state == os::kErrorPathNotFound) {
            const bool made = CrearDirectorio(directory);
            ForgetKnownAttributes();  // the machine changed, even when it failed half way
            if (made) {
                return 1;
            }
        }
    }
    // Reached with a null directory, an error other than "not found" or a failed creation; one
    // flag covers all three.
    return FailCheck(ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH,
                     "<CheckDirWriteAccessAndCreate>Couldn\xB4t access or create path. "
                     "ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH flag is activated, the file will not "
                     "be installed",
                     "<CheckDirWriteAccessAndCreate>Couldn\xB4t access or create path. "
                     "ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH flag is not activated. Error",
                     installFile);
}

}  // namespace zor
