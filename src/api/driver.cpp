/*
 * Takes one install, uninstall or upgrade request from its argument checks to the closing log
 * banner. The paths, flags and OS kind in the shared run state are written only after the argument
 * checks have passed, and the script runner then works from them. Unless the caller turns the log
 * off, the log file is opened in the destination directory and stays in the run state just for the
 * run. Guard objects take back the busy mark and the log reference on every way out, exceptions
 * included.
 */
#include "api/driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "api/access.h"
#include "api/runner.h"
#include "base/directories.h"
#include "base/errors.h"
#include "base/flags.h"
#include "base/kept_script.h"
#include "base/log.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/copy_policy.h"
#include "platform/platform.h"
#include "script/counting.h"
#include "script/script_path.h"
#include "vars/variables.h"
#include "zorset.h"

namespace zor {

namespace {

constexpr uint32_t kFileAttributeReadOnly = 0x1;
constexpr uint32_t kFileAttributeDirectory = 0x10;

// The driver's own texts reach the debug output only, and only under 0x20
// of the caller's word.
class DebugTexts {
  public:
    // The caller's word is tested directly, because the run state receives the flags only after
    // the checks that already need these texts.
    explicit DebugTexts(uint32_t flags) : on_((flags & ZORSETUP_SHOWOUTPUTDEBUGSTRING) != 0) {}
    void operator()(const char* text) const {
        if (on_) {
            os::Debug().OutputDebugStringA(text);
        }
    }

  private:
    bool on_;
};

// The log file is never left referenced by the run state, also when an
// exception ends the run.
class LogCloser {
  public:
    // On the normal path the reference is already gone by now; this reset matters when the header,
    // the script run or the banner throws.
    ~LogCloser() { Run().LogFile.reset(); }
};

// Marks the run state busy for one operation, on every way out.
class OperationGuard {
  public:
    explicit OperationGuard(int32_t* resultWord) {
        Run().OperationRunning = true;
        // Kept so that a nested call handing in the same word can be recognised and leaves it
        // untouched.
        Run().RunningResultWord = resultWord;
    }
    ~OperationGuard() {
        Run().OperationRunning = false;
        Run().RunningResultWord = nullptr;
    }
    // A copy would clear the busy mark at its own destruction, while the operation still runs.
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
};

const char* ModeText(int32_t mode, const char* install, const char* uninstall,
                     const char* upgrade) {
    return mode == kModeUninstall ? uninstall : mode == kModeUpgrade ? upgrade : install;
}

// A caller's directory as the run state keeps it: ending in a backslash.
// False when it would not fit the run state's buffer: such a path is
// refused, never cut (a cut path names another directory).
bool FitsRunStatePath(const char* path) {
    const size_t length = std::strlen(path);
    // Counts the backslash that StoreDirectory will add, and the strict comparison below leaves
    // room for the NUL. "C:\App" has 6 characters, is stored as 7 and needs a buffer of 8;
    // "C:\App\" is also stored as 7.
    const size_t stored = length + ((length > 0 && path[length - 1] == '\\') ? 0 : 1);
    return stored < static_cast<size_t>(kPathBufferSize);
}

// Precondition: FitsRunStatePath has accepted the path. The copy, the added backslash and the NUL
// are not checked against the field size here.
void StoreDirectory(char (&field)[kPathBufferSize], const char* path) {
    size_t length = std::strlen(path);
    std::memcpy(field, path, length);
    // The length is tested first, since an empty path has no last character to look at.
    if (length == 0 || path[length - 1] != '\\') {
        field[length++] = '\\';
    }
    field[length] = '\0';
}

// Reads the source path, OS kind and flags from the run state, so it must come after these are
// filled and after the log file is open.
void WriteHeader(const char* sourcePath, const char* destPath, const char* iniFilePath,
                 uint32_t dwFlag, int32_t mode, uint32_t major, uint32_t minor) {
    RunState& run = Run();
    LogF(1, 0, "******%s******",
         ModeText(mode, "INSTALL START", "UNNINSTALL START", "UPGRADE START"));

    // SourcePath already ends in a backslash, so the name is simply appended. For an uninstall it
    // is empty and the bare file name is looked up.
    const std::string versionPath = std::string(run.SourcePath) + "ZORSetup.dll";
    uint32_t ms = 0;
    uint32_t ls = 0;
    // Zero means success for this call; with another answer the path is logged without a version.
    if (MyGetFileVersion(versionPath.c_str(), &ms, &ls) == 0) {
        // Each word carries two 16-bit parts, high half first: ms = 0x00020005 is written as 2.5.
        LogF(1, 0, "\t[%s %s:%d.%d.%d.%d]", versionPath.c_str(), "File version",
             static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF), static_cast<int>(ls >> 16),
             static_cast<int>(ls & 0xFFFF));
    } else {
        LogF(1, 0, "\t[%s]", versionPath.c_str());
    }
    os::SystemTime now{};
    os::Clock().GetLocalTime(&now);
    LogF(0, 0, "\t\t%02d/%02d/%04d\n", now.wDay, now.wMonth, now.wYear);

    WriteLog("Calling parameters:\n", 1, 0);
    // Only an uninstall gets here with a null source path; the other two strings were checked for
    // null before. The flag word is printed as a signed number, so it shows as negative when bit
    // 31 is set.
    LogF(0, 0, "\tSourcePath=%s\n\tDestPath=%s\n\tIniFilePath=%s\n\tdwFlag=%d\n",
         sourcePath ? sourcePath : "(null)", destPath, iniFilePath, static_cast<int>(dwFlag));

    char version[kOsNameSize] = "";
    char platform[kOsNameSize] = "";
    char architecture[kOsNameSize] = "";
    GetOsNames(run.OsKind, version, platform, architecture);
    LogF(1, 0,
         "OS Data:\n\t- Version: %s (%d.%d)\n\t- Platform: %s\n\t- Processor Architecture: %s\n",
         version, static_cast<int>(major), static_cast<int>(minor), platform, architecture);

    WriteFlagsListing(run.SetupFlags);
    WriteVariableListing();
}

// The result decides how the word is read: with 0 it is an error code to be put into text,
// otherwise it holds warning bits, of which the banner reports NeedReboot.
void WriteBanner(int32_t result, int32_t resultWord, int32_t mode) {
    if (result == 0) {
        char description[kTextBufferSize];
        ErrorCodeToText(resultWord, description);
        LogF(1, 0, "******%s: %s=\"%d\" %s=\"%s\"******\n\n\n", "ERROR", "Error Code",
             static_cast<int>(resultWord), "Error description", description);
    } else {
        LogF(1, 0, "******%s: %s=%s******\n\n\n",
             ModeText(mode, "INSTALL SUCCESSFUL", "UNNINSTALL SUCCESSFUL", "UPGRADE SUCCESSFUL"),
             "NeedReboot", (resultWord & NeedReboot) ? "TRUE" : "FALSE");
    }
}

}  // namespace

// The order of the checks decides which code a call with several bad arguments gets: null
// pointers, access key, empty strings, directory lengths, source access, then the script. The key
// is compared before a path is looked up on disk.
int32_t InstallUninstallUpgrade(const char* sourcePath, const char* destPath,
                                const char* iniFilePath, uint32_t dwFlag, int32_t* resultWord,
                                int32_t mode, const void* accessKey) {
    const DebugTexts debug(dwFlag);
    // One operation at a time: a call made while one runs (from its progress
    // callback) fails with the parameter error and leaves the running
    // operation, its run state and its result word as they are.
    if (Run().OperationRunning) {
        debug("InstallUninstallUpgrade: Incorrect params, an operation is already running");
        // The refused caller gets the code only in a word of its own. If it passes the running
        // operation's word, the return value 0 is its only sign of the refusal.
        if (resultWord != nullptr && resultWord != Run().RunningResultWord) {
            *resultWord = ZOR_ERROR_INCORRECT_PARAMS;
        }
        return 0;
    }
    // Must follow the busy test: made earlier, it would make that test true for every call, and
    // its destructor in a refused nested call would clear the mark of the outer operation.
    const OperationGuard busy(resultWord);
    const KeptScript kept;  // the script read once for the operation
    try {
        const bool uninstall = mode == kModeUninstall;
        debug("InstallUninstallUpgrade: Preconditions Ini");
        // An uninstall has no source, and ZOR_Uninstall passes null for it, so each source check
        // is skipped in that mode.
        if (!uninstall && sourcePath == nullptr) {
            debug("InstallUninstallUpgrade: Incorrect params, source path is NULL");
            if (resultWord != nullptr) {
                *resultWord = ZOR_ERROR_INCORRECT_PARAMS;
            }
            return 0;
        }
        // Past this check resultWord is known to be non-null and is written without a test. The
        // catch block still tests it, because an exception may come from before this point.
        if (resultWord == nullptr || accessKey == nullptr || destPath == nullptr ||
            iniFilePath == nullptr) {
            debug("InstallUninstallUpgrade: Incorrect params, some null pointer");
            if (resultWord != nullptr) {
                *resultWord = ZOR_ERROR_INCORRECT_PARAMS;
            }
            return 0;
        }
        uint8_t key[16];
        // accessKey has no type or length, so the caller must supply at least 16 readable bytes.
        std::memcpy(key, accessKey, sizeof key);
        if (!ValidarKeyCode(key)) {
            debug("InstallUninstallUpgrade: Access not allowed, incorrect GUI");
            *resultWord = ZOR_ERROR_ACCESS_NOT_ALLOWED;
            return 0;
        }
        if (!uninstall && sourcePath[0] == '\0') {
            debug("InstallUninstallUpgrade: Incorrect params, source path string is empty");
            *resultWord = ZOR_ERROR_INCORRECT_PARAMS;
            return 0;
        }
        if (destPath[0] == '\0' || iniFilePath[0] == '\0') {
            debug("InstallUninstallUpgrade: Incorrect params, some string is empty");
            *resultWord = ZOR_ERROR_INCORRECT_PARAMS;
            return 0;
        }
        if (!uninstall && !FitsRunStatePath(sourcePath)) {
            debug("InstallUninstallUpgrade: Incorrect params, source path string is too long");
            *resultWord = ZOR_ERROR_INCORRECT_PARAMS;
            return 0;
        }
        if (!FitsRunStatePath(destPath)) {
            debug("InstallUninstallUpgrade: Incorrect params, dest path string is too long");
            *resultWord = ZOR_ERROR_INCORRECT_PARAMS;
            return 0;
        }
        os::DWORD attributes = 0;
        // The attribute word is looked at only when the query succeeded. A value of 0x10 passes,
        // while 0x11 has the read-only bit and is refused with the same code as a path that cannot
        // be queried.
        if (!uninstall &&
            (os::Files().GetFileAttributesA(sourcePath, &attributes) != os::kErrorSuccess ||
             (attributes & kFileAttributeReadOnly) != 0)) {
            debug("InstallUninstallUpgrade: Can\xB4t access to source path");
            *resultWord = ZOR_ERROR_ACCESS_SOURCE_PATH;
            return 0;
        }
        // A length equal to the size is refused too, as the terminating NUL would not fit.
        if (std::strlen(iniFilePath) >= kScriptPathSize) {
            debug("InstallUninstallUpgrade: Incorrect params, ini file path string is too long");
            *resultWord = ZOR_ERROR_INCORRECT_PARAMS;
            return 0;
        }
        // The script is read where the check finds it: a bare or relative
        // name made full first. A name that has no full form is missing, and
        // so is a directory (read as a script it would yield no entries and
        // report a success that did nothing).
        char script[kScriptPathSize];
        if (!MakeFullScriptPath(iniFilePath, script, sizeof script) ||
            os::Files().GetFileAttributesA(script, &attributes) != os::kErrorSuccess ||
            (attributes & kFileAttributeDirectory) != 0) {
            debug("InstallUninstallUpgrade: Can\xB4t access to ini file");
            *resultWord = ZOR_ERROR_ACCESS_INI_FILE;
            return 0;
        }
        debug("InstallUninstallUpgrade: Preconditions Fin");
        debug("InstallUninstallUpgrade: var initialization ini");

        // The checks are done, and the settings of the run are stored from here on. The word
        // starts at 0 so that later steps can add warning bits and can tell by its sign whether an
        // error is already stored.
        RunState& run = Run();
        *resultWord = 0;
        run.SetupFlags = dwFlag;
        if (uninstall) {
            // The run state outlives a single call, so the source of an earlier install must not
            // remain visible to an uninstall.
            run.SourcePath[0] = '\0';
        } else {
            StoreDirectory(run.SourcePath, sourcePath);
        }
        StoreDirectory(run.DestPath, destPath);

        uint32_t major = 0;
        uint32_t minor = 0;
        run.OsKind = DetectOsKind(&major, &minor, &run.Is64BitWindows);
        // A range test: it relies on the recognised kinds lying between these two constants in
        // value order.
        if (run.OsKind < kOs95 || run.OsKind > kOsNt6x64) {
            debug("InstallUninstallUpgrade: OS not recognized");
            *resultWord = ZOR_ERROR_OS_NOT_RECOGNIZED;
            return 0;
        }
        // Emptied before the counting, so that names from an earlier run do not survive if the
        // counting throws.
        run.ManagerNames.clear();
        int32_t managers = 0;
        {
            // The inner block ends this pass right after the count, before the runner reads the
            // script for its records.
            const ScriptReadingPass sizing;
            managers = CountSectionEntries(script, "MANAGERS", "");
        }
        // A negative count must become 0 before the cast, or it would turn into a huge size. A
        // count of 3 gives three entries, each holding the text "MANAGER".
        run.ManagerNames.assign(managers > 0 ? static_cast<size_t>(managers) : 0, "MANAGER");
        debug("InstallUninstallUpgrade: var initialization fin");
        debug("InstallUninstallUpgrade: Operations ini");

        int32_t result = 0;
        if (SetupFlag(ZORSETUP_DONTCREATE_LOG)) {
            debug("InstallUninstallUpgrade: Flag ZORSETUP_DONTCREATE_LOG is marked");
            result = InstallUninstallUpgradeFromIni(script, resultWord, mode);
        } else {
            debug(
                "InstallUninstallUpgrade: Flag ZORSETUP_DONTCREATE_LOG is not marked. Trying to "
                "open or create log file");
            // The log file lives in this directory, so the directory has to be there before the
            // open. If either step fails, the script is not run and result stays 0.
            if (!CrearDirectorio(run.DestPath)) {
                debug("InstallUninstallUpgrade: Couldn\xB4t create dest path");
                *resultWord = ZOR_ERROR_CREATE_DEST_PATH;
            } else {
                const LogCloser closer;
                // Built whole, never cut: a path the system cannot open is
                // refused by the open itself.
                const std::string logPath = std::string(run.DestPath) + "ZORSetup.log";
                os::DWORD error = 0;
                run.LogFile = os::Files().OpenTextForAppend(logPath.c_str(), &error);
                if (!run.LogFile) {
                    debug("InstallUninstallUpgrade: Couldn\xB4t open or create log file");
                    *resultWord = ZOR_ERROR_CREATE_LOG_FILE;
                } else {
                    debug("InstallUninstallUpgrade: Log file opened or created");
                    // The header shows the script name as the caller wrote it, while the runner
                    // gets the full form that was checked.
                    WriteHeader(sourcePath, destPath, iniFilePath, dwFlag, mode, major, minor);
                    result = InstallUninstallUpgradeFromIni(script, resultWord, mode);
                    // The banner goes to the same log, so it has to be written before the
                    // reference is dropped.
                    WriteBanner(result, *resultWord, mode);
                    run.LogFile.reset();
                }
            }
        }
        debug("InstallUninstallUpgrade: Operations fin");
        return result;
    } catch (...) {
        // The log reference was already dropped during unwinding, so the failure is reported
        // through the debug output and the result word only.
        debug("InstallUninstallUpgrade: Unhandled exception");
        if (resultWord != nullptr) {
            *resultWord = ZOR_ERROR_UNHANDLED_EXCEPTION;
        }
        return 0;
    }
}

}  // namespace zor
