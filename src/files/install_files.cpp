// The install step of the files: decision pass, copying loop, summary.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/runstate.h"
#include "files/copy_policy.h"
#include "files/file_steps.h"
#include "files/full_path.h"
#include "files/install_files.h"
#include "files/reboot_ops.h"
#include "files/whole_copy.h"
#include "imdriver/im_driver.h"
#include "platform/platform.h"

namespace zor {

namespace {

// A timestamped line cut to 260 characters.
void LogCut(int32_t level, const char* format, const char* argument) {
    char line[kFullPathSize];
    std::snprintf(line, sizeof line, format, argument);
    WriteLog(line, 1, level);
}

}  // namespace

// The two .inf names are logged before the driver call, so a failed install still shows which pair
// it tried. The call's result decides between 1 and 0; nothing is retried here.
int32_t InstallInfPairEntry(const FileData& r, const char* title) {
    WriteLog(title, 1, 4);
    LogCut(5, "[Protocol .inf = %s]", r.ProtocolInf);
    LogCut(5, "[Miniport .inf = %s]", r.MiniportInf);
    if (IM_InstallInf(r.ProtocolInf, r.MiniportInf)) {
        WriteLog("[OK]", 0, 0);
        return 1;
    }
    LogF(1, 3, "[%s: %s]", "ERROR", "IM_InstallInf return FALSE.");
    return 0;
}

int32_t InstallFiles(int32_t count, FileData* records, int32_t* resultWord) {
    // The return value and *outcome say different things: false means the decision pass refused
    // and no file was touched, true means the loop ran, even if *outcome is 0.
    const auto install = [&](int32_t* outcome) {
        if (!CheckForFilesToInstall(count, records, resultWord)) {
            LogF(1, 3, "[%s: %s]", "ERROR",
                 "CheckForFilesToInstall return FALSE, some file couldn\xB4t be copied");
            *outcome = 0;
            return false;
        }
        LogF(1, 3, "%s", "Trying to copy files");
        const uint32_t flags = Run().SetupFlags;
        int32_t result = 1;
        DirectoryForms forms;  // for this copying loop only
        const LeftoverCopiesScope leftovers;
        for (int32_t i = 0; i < count; ++i) {
            FileData& r = records[i];
            char source[kFullPathSize];
            char destination[kFullPathSize];
            const bool sourceFits = JoinPath(source, r.SourceDir, r.SourceName);
            // The destination is joined before sourceFits is tested, so both joins run. Neither
            // buffer is used as a path unless fits is true. A 200-character directory with a
            // 60-character name fits exactly; one more character makes fits false.
            const bool fits = JoinPath(destination, r.DestDir, r.DestName) && sourceFits;
            // What a stopped run left under the temporary name goes,
            // whatever is decided for the file.
            if (fits && r.EntryKind == FileEntry) {
                RemoveLeftoverCopies(source, destination);
            }
            // This chain has no early exit for an unselected record or a driver pair, so both go
            // on to the source deletion below when the flag asks for it.
            if (r.InstallFile == 0) {
                LogF(1, 4, "File is not checked to install: Src:\"%s%s\" Dest:\"%s%s\"",
                     r.SourceDir, r.SourceName, r.DestDir, r.DestName);
            } else if (r.EntryKind == InfPairEntry) {
                // A failed pair only lowers the result and the loop goes on, unlike a failed file
                // copy, which can end it.
                if (!InstallInfPairEntry(r, "[Installing IM through .inf files]")) {
                    result = 0;
                }
            } else if (!fits || !CopyOrReplaceFile(source, destination, resultWord, forms)) {
                // A path that does not fit is refused like a failed copy.
                if (!fits) {
                    LogPathTooLong(r);
                }
                LogF(1, 3, "[%s: %s]", "ERROR",
                     "CopyOrReplaceFile return FALSE, some file couldn\xB4t be copied");
                // With this flag the failure leaves result as it was, and continue skips the
                // deletion below, so a source that was not copied is kept. Without the flag the
                // loop stops here and later records are not processed.
                if (flags & ZORSETUP_IGNORE_IF_CANTCOPYFILE) {
                    continue;
                }
                result = 0;
                break;
            }
            // Only an unselected record or a driver pair can arrive here with paths that do not
            // fit; a selected file in that state has already left through continue or break.
            if ((flags & ZORSETUP_DELETE_ALL_SRCFILES) && !fits) {
                // The source cannot be named: it is not deleted, and that
                // is a failed deletion.
                LogPathTooLong(r);
                result = 0;
            } else if ((flags & ZORSETUP_DELETE_ALL_SRCFILES) &&
                       !SameFile(source, destination, forms)) {
                LogF(1, 4, "Deleting Src File: Src:%s", source);
                if (os::Files().DeleteFileA(source) == os::kErrorSuccess) {
                    WriteLog("[OK]", 0, 0);
                } else if (!MarkFileForCopyOrDeleteOnReboot(source, nullptr, resultWord)) {
                    result = 0;
                }
            }
            ProgressStep("Copying file");
        }
        LogF(1, 3, "%s",
             result == 1 ? "File copy finished [OK]"
                         : "Some file couldn\xB4t be copied or deleted.");
        *outcome = result;
        return true;
    };
    return RunOverFiles("InstallFiles", "There are not files to copy", count, records, resultWord,
                        install);
}

}  // namespace zor
