// The uninstall step of the files: destinations deleted, emptied
// directories removed, driver pairs uninstalled once per component.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "base/log.h"
#include "files/file_steps.h"
#include "files/full_path.h"
#include "files/install_files.h"
#include "files/reboot_ops.h"
#include "files/whole_copy.h"
#include "imdriver/im_driver.h"
#include "platform/platform.h"

namespace zor {

// Works through all records even after a failure: a failed entry sets result to 0 and the loop
// goes on, so one file that cannot be removed does not keep the others installed. The lambda hands
// that result over through outcome and returns true in either case.
int32_t UninstallFiles(int32_t count, FileData* records, int32_t* resultWord) {
    const auto uninstall = [&](int32_t* outcome) {
        // Holds the names whose uninstall succeeded. With two driver pairs of one component, the
        // second finds the name and logs a warning; had the first failed, the name would be absent
        // and the second would try again, though result stays 0.
        std::set<std::string> UninstalledComponents;
        int32_t result = 1;
        const LeftoverCopiesScope leftovers;
        for (int32_t i = 0; i < count; ++i) {
            FileData& r = records[i];
            char destination[kFullPathSize];
            const bool fits = JoinPath(destination, r.DestDir, r.DestName);
            // A copy a stopped run left under the temporary name goes too.
            if (fits && r.EntryKind == FileEntry) {
                RemoveLeftoverCopies(nullptr, destination);
            }
            if (fits) {
                LogF(1, 3, "[%s: %s]", "Deleting file", destination);
            } else {
                LogF(1, 3, "[%s: %s%s]", "Deleting file", r.DestDir, r.DestName);
            }
            if (!fits && r.EntryKind != InfPairEntry) {
                // A path cut to its buffer would delete another file.
                LogF(0, 0, "[%s: %s]", "ERROR", "The full path is too long");
                result = 0;
            } else if (std::strcmp(r.SourceName, "DeleteAfterReboot") == 0) {
                // The null destination selects delete mode, and NeedReboot goes straight into the
                // caller's word.
                if (!MarkFileForCopyOrDeleteOnReboot(destination, nullptr, resultWord)) {
                    result = 0;
                }
            } else if (r.EntryKind == InfPairEntry) {
                char id[kFullPathSize];
                JoinPath(id, r.HasCustomServiceName == 1 ? r.CustomServiceName : r.OwnerName, "");
                LogF(1, 3, "[Uninstalling IM: \"%s\" ]", id);
                const std::string kept(id);
                if (UninstalledComponents.count(kept) == 0) {
                    // The driver call may change the letter case of its text.
                    if (IM_Uninstall(id)) {
                        UninstalledComponents.insert(kept);
                        WriteLog("[OK]", 0, 0);
                    } else {
                        LogF(1, 3, "[%s: %s%s]", "ERROR",
                             "IM_Uninstall return FALSE while trying to uninstall ", kept.c_str());
                        result = 0;
                    }
                } else {
                    LogF(1, 3, "[%s: %s%s%s]", "WARNING", "Skipping the uninstalling of ",
                         kept.c_str(), " because it had already been uninstalled");
                }
            } else {
                os::DWORD attributes = 0;
                // A file or path that is already missing counts as done. Another error from this
                // query is not final: the deletion is still tried, and if that fails too the file
                // is scheduled for the next start. Only a failed scheduling makes the entry fail.
                const os::DWORD state = os::Files().GetFileAttributesA(destination, &attributes);
                if (state == os::kErrorFileNotFound || state == os::kErrorPathNotFound) {
                    LogF(0, 0, "[%s]%s", "File doesn\xB4t exists", "[OK]");
                } else if (os::Files().DeleteFileA(destination) == os::kErrorSuccess) {
                    WriteLog("[OK]", 0, 0);
                } else if (!MarkFileForCopyOrDeleteOnReboot(destination, nullptr, resultWord)) {
                    result = 0;
                }
            }
            // Only an empty directory goes away.
            if (os::Files().RemoveDirectoryA(r.DestDir) == os::kErrorSuccess) {
                // Tried after each record, and a refusal is neither logged nor counted. When a
                // directory holds just two listed files, the removal fails after the first and
                // succeeds after the second.
                LogF(0, 0, "[%s: %s]%s", "Deleting directory", r.DestDir, "[OK]");
            }
            ProgressStep("Deleting file");
        }
        *outcome = result;
        return true;
    };
    return RunOverFiles("UninstallFiles", "No files to uninstall", count, records, resultWord,
                        uninstall);
}

}  // namespace zor
