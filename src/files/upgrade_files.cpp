/*
 * Replaces the files of an upgrade one record at a time, stopping the services that may hold a
 * file open only as far as the copy needs it. UpgradeFilesOfServicesNT checks the records, then
 * drives one FileUpgrade object: Entry and EndOfEntry for each record in turn, and Finish or
 * FinishAfterException after the loop. The object carries the state between records: open handles,
 * what was stopped, whether a restart is due and the result. Once a restart is due, later files
 * with an owner go directly to the copy-or-replace path without further service stops.
 */
#include "files/upgrade_files.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/result_word.h"
#include "base/runstate.h"
#include "files/copy_policy.h"
#include "files/file_steps.h"
#include "files/full_path.h"
#include "files/install_files.h"
#include "files/reboot_ops.h"
#include "files/whole_copy.h"
#include "platform/platform.h"
#include "services/service_control.h"
#include "zorset.h"

namespace zor {

namespace {

// Caps the system's text at 260 characters; an empty result tells the callers to log the bare
// error code.
std::string SystemMessage(os::DWORD error) {
    return os::System().FormatSystemMessage(error).substr(0, 260);
}

// Only logs; what follows a failed copy is up to the caller. A sharing violation has its own fixed
// text, so the system message is not looked up for it.
void LogCopyFailure(os::DWORD error) {
    const int code = static_cast<int>(error);
    if (error == os::kErrorSharingViolation) {
        LogF(1, 5,
             " Couldn\xB4t copy file. The process cannot access the file because another process "
             "has locked a portion of the file. LastErrorCode:\"%d\"",
             code);
        return;
    }
    const std::string message = SystemMessage(error);
    if (!message.empty()) {
        LogF(1, 5, " Couldn\xB4t copy file. LastErrorCode=\"%d\" ErrorMessage:\"%s\"", code,
             message.c_str());
    } else {
        LogF(1, 5, " Couldn\xB4t copy file. LastErrorCode:\"%d\"", code);
    }
}

// The state of one call: the handles it opened, what it stopped, its result.
class FileUpgrade {
  public:
    // The setup flags are read once here, so a change to them during the loop has no effect on
    // this call.
    FileUpgrade(int32_t* resultWord) : resultWord_(resultWord), flags_(Run().SetupFlags) {}
    ~FileUpgrade() { CloseHandles(); }
    FileUpgrade(const FileUpgrade&) = delete;
    FileUpgrade& operator=(const FileUpgrade&) = delete;

    int32_t result() const { return result_; }

    void Entry(FileData& r, const char* source, const char* destination, bool fits) {
        // What a stopped run left under the temporary name goes, whatever
        // is decided for the file.
        if (fits && r.EntryKind == FileEntry) {
            RemoveLeftoverCopies(source, destination);
        }
        // An unselected record is only logged, yet it still passes through EndOfEntry, so its
        // source is deleted when ZORSETUP_DELETE_ALL_SRCFILES is set.
        if (r.InstallFile == 0) {
            LogF(1, 5, "File is not checked to install: Src:\"%s%s\" Dest:\"%s%s\"", r.SourceDir,
                 r.SourceName, r.DestDir, r.DestName);
        } else if (r.EntryKind == InfPairEntry) {
            if (!InstallInfPairEntry(r, "[Upgrading IM through .inf files]")) {
                result_ = 0;
            }
        } else if (!fits) {
            // A path that does not fit is refused like a failed copy.
            LogPathTooLong(r);
            CopyFailed();
        } else {
            UpgradeFile(r, source, destination);
        }
    }

    // The end of an entry: the plug-in's service given back when its run
    // of entries ends, the source deleted, the progress step. False when
    // the loop ends here.
    bool EndOfEntry(const FileData& r, const FileData* next, const char* source,
                    const char* destination, bool fits) {
        const bool pluginFile = r.IsManagerFile == 0 && r.OwnerName[0] != '\0';
        // The records of one service must be adjacent to share a single stop. With owners A, A, B
        // the service of A stays stopped after the first record and is given back after the
        // second, before B is handled.
        const bool runEnds = next == nullptr || std::strcmp(next->OwnerName, r.OwnerName) != 0;
        if ((service_ != nullptr && pluginFile && runEnds) || result_ == 0) {
            ReleaseService();
            // Leaves before the source deletion and the progress step, so the source of the entry
            // that failed is kept.
            if (result_ == 0) {
                return false;
            }
        }
        if ((flags_ & ZORSETUP_DELETE_ALL_SRCFILES) && !fits) {
            // A source that cannot be named is not deleted.
            LogPathTooLong(r);
        } else if ((flags_ & ZORSETUP_DELETE_ALL_SRCFILES) &&
                   !SameFile(source, destination, forms_) && deletionSourceAllowed_) {
            // Reached only when source and destination are two different files and no failed copy
            // was ignored for this entry; otherwise the deletion could remove the sole good copy.
            LogF(1, 5, "Deleting Src File: Src:\"%s\"", source);
            if (os::Files().DeleteFileA(source) == os::kErrorSuccess) {
                WriteLog("[OK]", 0, 0);
            } else {
                // A source that cannot be deleted now is scheduled, and a failure of that is not
                // counted as a failed upgrade. The local word lets NoteBits see the bit even when
                // the caller's word cannot take it.
                int32_t word = 0;
                MarkFileForCopyOrDeleteOnReboot(source, nullptr, &word);
                NoteBits(word);
            }
        }
        // The ban on deletion holds for one entry only, so it is lifted before the next one.
        deletionSourceAllowed_ = true;
        ProgressStep("Upgrading file");
        return true;
    }

    // After the loop: handles closed, the managers this step stopped
    // started again.
    void Finish() {
        // The managers are started by name through StartStopServices, so the handles kept here are
        // not needed for it.
        CloseHandles();
        StartStoppedManagers();
    }

    // After an exception in the loop: the handles closed, then what this
    // step stopped started again, each start in its own guard.
    void FinishAfterException() {
        // The flag is saved and cleared before the handles go, because ReleaseService can no
        // longer be used without service_. The plug-in's service is started by its stored name
        // instead.
        const bool plugin = pluginServiceStopped_;
        pluginServiceStopped_ = false;
        CloseHandles();
        try {
            if (plugin) {
                StartStopReport report;
                // A service that is merely missing does not ask for a restart; another kind of
                // failure does.
                if (!StartStopServices({pluginName_}, 1, kStartServices, &report) &&
                    report.FailedBeyondMissing()) {
                    NeedRestart();
                }
            }
        } catch (...) {
        }
        // Runs even if starting the plug-in's service threw, so the managers are not left stopped
        // because of it.
        try {
            StartStoppedManagers();
        } catch (...) {
        }
    }

    // Each handle is set to null once closed, so the destructor can call this again after Finish
    // without closing one twice. The service handle goes before the manager handle it was opened
    // through.
    void CloseHandles() {
        if (service_ != nullptr) {
            os::Services().CloseServiceHandle(service_);
            service_ = nullptr;
        }
        if (manager_ != nullptr) {
            os::Services().CloseServiceHandle(manager_);
            manager_ = nullptr;
        }
    }

  private:
    static constexpr int32_t kStopServices = 0;
    static constexpr int32_t kStartServices = 1;

    // Picks the mildest way that fits the file: nothing for identical files, a direct copy or
    // replace when no service matters or a restart is coming anyway, and service stops for the
    // rest. The restart test comes before the manager test, so after the first manager file later
    // owned files take the second branch.
    void UpgradeFile(const FileData& r, const char* source, const char* destination) {
        LogF(1, 4, "Trying to Upgrade. Src:\"%s\" Dest:\"%s\"", source, destination);
        if (SameFile(source, destination, forms_)) {
            WriteLog("Source file is the same than dest file. No need to copy.", 0, 0);
            WriteLog("[OK]", 0, 0);
            // Source and destination are one file here, so deleting the source would delete the
            // installed file.
            deletionSourceAllowed_ = false;
        } else if (r.OwnerName[0] == '\0' || RestartNeeded()) {
            WriteLog("The file not depends of a service or installation needs to reboot.", 0, 0);
            CopyOrReplace(source, destination);
        } else if (r.IsManagerFile) {
            WriteLog("The file depends of a manager service.", 0, 0);
            // Marked before the copy and whatever its outcome, since a manager's file needs a
            // restart even when it is replaced at once.
            NeedRestart();
            const os::DWORD error = CopyFileWhole(source, destination);
            if (error == os::kErrorSuccess) {
                WriteLog("[OK]", 0, 0);
                return;
            }
            LogCopyFailure(error);
            StopManagers();
            CopyOrReplace(source, destination);
        } else {
            // The managers are stopped before the first attempt, unlike for a manager's own file;
            // the plug-in's service is touched only if this copy still fails.
            StopManagers();
            const os::DWORD error = CopyFileWhole(source, destination);
            if (error == os::kErrorSuccess) {
                WriteLog("[OK]", 0, 0);
                return;
            }
            LogCopyFailure(error);
            PluginCopy(r, source, destination);
        }
    }

    // A plug-in file that is in use: copied while the plug-in's service is
    // stopped, or scheduled when that service cannot be reached.
    void PluginCopy(const FileData& r, const char* source, const char* destination) {
        // Either Schedule or CopyOrReplace runs for a file, not both: when a handle cannot be
        // opened the file is scheduled and service_ stays null, which skips the blocks below. The
        // manager handle is kept across runs of entries, while the service handle is closed at the
        // end of each.
        if (manager_ == nullptr) {
            WriteLog("Getting SCM Handle. ", 1, 5);
            os::DWORD error = 0;
            manager_ = os::Services().OpenSCManagerA(nullptr, "ServicesActive",
                                                     os::kScManagerAllAccess, &error);
            if (manager_ != nullptr) {
                WriteLog("[OK]", 0, 0);
            } else {
                const std::string message = SystemMessage(error);
                if (!message.empty()) {
                    LogF(0, 0, "LastErrorCode=\"%d\" ErrorMessage:\"%s\". %s",
                         static_cast<int>(error), message.c_str(),
                         "Couldn\xB4t open Service Control Manager");
                } else {
                    LogF(0, 0, "[%s=%d. %s]", "Last Error Code", static_cast<int>(error),
                         "Couldn\xB4t open Service Control Manager");
                }
                Schedule(source, destination);
            }
        }
        if (manager_ != nullptr && service_ == nullptr) {
            LogF(1, 5, "[%s. SrvName=%s]", "Getting service handle", r.OwnerName);
            os::DWORD error = 0;
            service_ =
                os::Services().OpenServiceA(manager_, r.OwnerName, os::kServiceAllAccess, &error);
            if (service_ != nullptr) {
                WriteLog("[OK]", 0, 0);
            } else {
                const std::string message = SystemMessage(error);
                // Changes the log text only; a file whose service does not exist is scheduled like
                // one whose service could not be opened.
                if (error == os::kErrorServiceDoesNotExist) {
                    LogF(0, 0, "[LastErrorCode=\"%d\". %s]", static_cast<int>(error),
                         "Service doesn\xB4t exist");
                } else if (!message.empty()) {
                    LogF(0, 0, "[LastErrorCode=\"%d\" ErrorMessage:\"%s\". %s]",
                         static_cast<int>(error), message.c_str(), "Couldn\xB4t open service");
                } else {
                    LogF(0, 0, "[%s=\"%d\". %s]", "Last Error Code", static_cast<int>(error),
                         "Couldn\xB4t open service");
                }
                Schedule(source, destination);
            }
        }
        // Stopped once per run of entries; started again only when this
        // step is what stopped it (not one stopped or disabled before).
        if (service_ != nullptr && !pluginStopTried_) {
            bool stopped = false;
            // A zero return leaves the flag false, so the next file of the same run tries the stop
            // again. The copy below goes ahead in both cases.
            pluginStopTried_ = StopService(service_, &stopped) != 0;
            pluginServiceStopped_ = stopped;
            // Kept as an own string so that FinishAfterException can start the service after its
            // handle is closed.
            pluginName_ = r.OwnerName;
        }
        if (service_ != nullptr) {
            CopyOrReplace(source, destination);
        }
    }

    // Only after UpgradeFile found source and destination to be two files.
    void CopyOrReplace(const char* source, const char* destination) {
        int32_t word = 0;
        const int32_t copied = CopyOrReplaceDistinctFile(source, destination, &word);
        NoteBits(word);
        if (!copied) {
            LogF(1, 5, "[%s: %s]", "ERROR",
                 "CopyOrReplaceFile return FALSE, some file couldn\xB4t be copied");
            CopyFailed();
        }
    }

    void Schedule(const char* source, const char* destination) {
        int32_t word = 0;
        const int32_t scheduled = MarkFileForCopyOrDeleteOnReboot(source, destination, &word);
        NoteBits(word);
        if (!scheduled) {
            LogF(1, 5, "[%s: %s]", "ERROR",
                 "MarkFileForCopyOrDeleteOnReboot return FALSE, some file couldn\xB4t be copied");
            CopyFailed();
        }
    }

    // With ZORSETUP_IGNORE_IF_CANTCOPYFILE the step goes on and keeps the source; without it
    // result_ becomes 0, and EndOfEntry then ends the loop.
    void CopyFailed() {
        if (flags_ & ZORSETUP_IGNORE_IF_CANTCOPYFILE) {
            deletionSourceAllowed_ = false;
        } else {
            result_ = 0;
        }
    }

    // A manager that does not exist (and no custom installer handles) is
    // no reason for a restart; only the managers this step stopped are
    // started again.
    void StopManagers() {
        if (!managersStopped_) {
            // Set before the call, so the managers are stopped at most once per step, even if the
            // attempt fails or throws.
            managersStopped_ = true;
            const std::vector<std::string>& names = Run().ManagerNames;
            StartStopReport report;
            if (!StartStopServices(names, static_cast<int32_t>(names.size()), kStopServices,
                                   &report) &&
                report.FailedBeyondMissing()) {
                NeedRestart();
            }
            // Holds just the managers whose state this call changed; one that was already stopped
            // is not started at the end.
            stoppedManagers_ = std::move(report.changed);
        }
    }

    void StartStoppedManagers() {
        if (stoppedManagers_.empty()) {
            return;
        }
        std::vector<std::string> names;
        // Emptied before the start, so if Finish throws from here, the second call from
        // FinishAfterException finds nothing to do.
        names.swap(stoppedManagers_);
        // Taken before the call, because names is moved in the same argument list and its size
        // could be read too late there.
        const auto count = static_cast<int32_t>(names.size());
        StartStopReport report;
        if (!StartStopServices(std::move(names), count, kStartServices, &report) &&
            report.FailedBeyondMissing()) {
            NeedRestart();
        }
    }

    // Gives the plug-in's service back while its handle is still open. A failed start is not
    // repeated: it asks for a restart, and both flags are cleared so that the next run of entries
    // stops its own service afresh.
    void ReleaseService() {
        if (pluginServiceStopped_) {
            if (!StartService(service_)) {
                NeedRestart();
            } else {
                pluginServiceStopped_ = false;
            }
        }
        if (service_ != nullptr) {
            os::Services().CloseServiceHandle(service_);
            service_ = nullptr;
        }
        pluginServiceStopped_ = false;
        pluginStopTried_ = false;
    }

    // NeedReboot, also remembered by the step itself: a word that holds an
    // error code from an earlier step takes no bit, and later entries must
    // still see that a restart is coming.
    void NeedRestart() {
        SetResultBits(resultWord_, NeedReboot);
        restartNeeded_ = true;
    }
    // Only NeedReboot is passed on; other bits of a local word are dropped.
    void NoteBits(int32_t word) {
        if (word & NeedReboot) {
            NeedRestart();
        }
    }
    // Also true when an earlier step already set NeedReboot in the caller's word; then no service
    // is stopped for the files here.
    bool RestartNeeded() const { return restartNeeded_ || HasResultBit(resultWord_, NeedReboot); }

    int32_t* resultWord_;
    uint32_t flags_;
    int32_t result_ = 1;
    bool managersStopped_ = false;
    std::vector<std::string> stoppedManagers_;
    bool pluginStopTried_ = false;
    bool pluginServiceStopped_ = false;
    std::string pluginName_;
    bool restartNeeded_ = false;
    // True at the start of each entry; cleared when both paths name one file or when a failed copy
    // is ignored.
    bool deletionSourceAllowed_ = true;
    os::SC_HANDLE manager_ = nullptr;
    os::SC_HANDLE service_ = nullptr;
    DirectoryForms forms_;  // for this call's loop only
};

}  // namespace

int32_t UpgradeFilesOfServicesNT(int32_t count, FileData* records, int32_t* resultWord) {
    const auto upgradeFiles = [&](int32_t* outcome) {
        // Runs before the FileUpgrade object exists, so a refusal here leaves files and services
        // as this step found them.
        if (!CheckForFilesToInstall(count, records, resultWord)) {
            LogF(1, 3, "[%s: %s]", "ERROR",
                 "CheckForFilesToInstall return FALSE, some file couldn\xB4t be copied");
            *outcome = 0;
            return false;
        }
        LogF(1, 3, "%s", "Trying to upgrade files");
        // The handles go with the guard on every path; on an exception what
        // the step stopped is started again.
        FileUpgrade upgrade(resultWord);
        const LeftoverCopiesScope leftovers;
        try {
            for (int32_t i = 0; i < count; ++i) {
                FileData& r = records[i];
                char source[kFullPathSize];
                char destination[kFullPathSize];
                const bool sourceFits = JoinPath(source, r.SourceDir, r.SourceName);
                // JoinPath stands before sourceFits so that destination is filled even when the
                // source path is too long. The single flag then covers both paths.
                const bool fits = JoinPath(destination, r.DestDir, r.DestName) && sourceFits;
                upgrade.Entry(r, source, destination, fits);
                const FileData* next = i + 1 < count ? &records[i + 1] : nullptr;
                if (!upgrade.EndOfEntry(r, next, source, destination, fits)) {
                    // Leaves only the loop; Finish still runs, so the stopped managers are started
                    // again after a failed entry.
                    break;
                }
            }
            upgrade.Finish();
        } catch (...) {
            LogF(1, 3, "[<UpgradeFilesOfServicesNT>%s: %s]", "ERROR", "Unhandled exception");
            upgrade.FinishAfterException();
            return false;
        }
        const int32_t result = upgrade.result();
        LogF(1, 3, "%s",
             result == 1 ? "File upgrade finished [OK]" : "File upgrade finished with error");
        *outcome = result;
        return true;
    };
    return RunOverFiles("UpgradeFilesOfServicesNT", "There are no files to upgrade.", count,
                        records, resultWord, upgradeFiles);
}

}  // namespace zor
