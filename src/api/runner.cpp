/*
 * Counts the records of a script, sizes arrays for them, loads them and runs the steps of the
 * requested mode. Install and upgrade work through files, registry keys and services in that
 * order, and uninstall goes the opposite way. An upgrade also loads a second record set, whose
 * files and keys are removed instead of installed. Setup flags switch the main steps on, and
 * services are handled only on the NT family. The steps share one result word, which takes an
 * error code on failure and may carry warning bits on success.
 */
#include "api/runner.h"

#include <new>

#include "base/flags.h"
#include "base/log.h"
#include "base/osdetect.h"
#include "base/result_word.h"
#include "base/runstate.h"
#include "files/install_files.h"
#include "files/upgrade_files.h"
#include "registry/registry_keys.h"
#include "script/counting.h"
#include "script/loading.h"
#include "services/service_install.h"
#include "services/service_removal.h"
#include "services/service_upgrade.h"
#include "zorset.h"

namespace zor {

namespace {

// Only a lack of memory becomes false; other exceptions travel on to the caller's catch block and
// are reported as unhandled.
template <typename Record>
bool Allocate(ZeroedArray<Record>* records, int32_t count) {
    try {
        records->assign(static_cast<size_t>(count));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

// The result starts at 1, so a run with every step switched off counts as a success. When a step
// fails, its general code replaces whatever the step itself left in the word.
int32_t InstallRunner(RecordSet& main, int32_t* resultWord) {
    try {
        int32_t result = 1;
        if (SetupFlag(ZORSETUP_EXECUTE_COPYFILES_OPERATIONS)) {
            result = InstallFiles(main.fileCount, main.files.data(), resultWord);
            if (!result) {
                *resultWord = ZOR_ERROR_INSTALL_FILES;
                return 0;
            }
        }
        if (SetupFlag(ZORSETUP_EXECUTE_REGISTRY_OPERATIONS)) {
            result = InstallKeys(main.keyCount, main.keys.data());
            if (!result) {
                *resultWord = ZOR_ERROR_INSTALL_REGISTRY;
                return 0;
            }
        }
        // Returns before the service step, since these systems have no NT services. The result is
        // non-zero here, because a failed file or registry step has already returned.
        if (Is9xFamily(Run().OsKind)) {
            return result;
        }
        if (SetupFlag(ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS)) {
            result = InstallNTServices(main.services.data(), main.serviceCount, resultWord);
            if (!result) {
                *resultWord = ZOR_ERROR_INSTALL_SERVICES;
            }
        }
        return result;
    } catch (...) {
        *resultWord = ZOR_ERROR_UNHANDLED_EXCEPTION;
        return 0;
    }
}

// A failed step does not stop the later ones, so as much as possible is removed. If services and
// files fail but the keys succeed, the word goes from -5 to -4 and the return value stays 0, as no
// later success sets it back.
int32_t UninstallRunner(RecordSet& main, int32_t* resultWord) {
    try {
        int32_t result = 1;
        // The conditions are evaluated left to right, so the removal is called only when the step
        // applies, and the code is stored only when the removal was called and failed.
        if (IsNtFamily(Run().OsKind) && SetupFlag(ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS) &&
            !UninstallNTServices(main.services.data(), main.serviceCount, resultWord)) {
            *resultWord = ZOR_ERROR_UNINSTALL_SERVICES;
            result = 0;
        }
        if (SetupFlag(ZORSETUP_EXECUTE_REGISTRY_OPERATIONS) &&
            !UninstallKeys(main.keyCount, main.keys.data())) {
            *resultWord = ZOR_ERROR_UNINSTALL_REGISTRY;
            result = 0;
        }
        if (SetupFlag(ZORSETUP_EXECUTE_COPYFILES_OPERATIONS) &&
            !UninstallFiles(main.fileCount, main.files.data(), resultWord)) {
            *resultWord = ZOR_ERROR_UNINSTALL_FILES;
            result = 0;
        }
        return result;
    } catch (...) {
        *resultWord = ZOR_ERROR_UNHANDLED_EXCEPTION;
        return 0;
    }
}

// Tests none of the flags that switch the main steps on: the removals run in every upgrade, and
// the caller decides only when.
int32_t RunAlternateOperations(RecordSet& alternate, int32_t* resultWord, const char* message) {
    // Names the step about to run, so that a failure below can be reported by this variable alone:
    // -4 if the files fail and the keys are skipped, -6 if the files succeed and the keys fail.
    int32_t code = ZOR_ERROR_UNINSTALL_FILES;
    int32_t result = UninstallFiles(alternate.fileCount, alternate.files.data(), resultWord);
    if (result) {
        code = ZOR_ERROR_UNINSTALL_REGISTRY;
        result = UninstallKeys(alternate.keyCount, alternate.keys.data());
    }
    // Error codes are negative, so a word of 0 or one with warning bits is replaced, while an
    // earlier -9 from the registry step stays.
    if (!result) {
        WriteLog(message, 1, 2);
        // The removals failed: reported with their own code, unless an
        // earlier step's error is already stored.
        if (*resultWord >= 0) {
            *resultWord = code;
        }
    }
    return result;
}

// Keeps two outcomes apart: result follows the upgrade steps and can be overwritten by the file
// step, while alternateFailed, once set, stays set.
int32_t UpgradeRunner(RecordSet& main, RecordSet& alternate, int32_t* resultWord) {
    try {
        const bool alternateAfter = SetupFlag(ZORSETUP_ALTERNATE_OPERATIONS_AFTER_UPGRADE);
        const bool nt = IsNtFamily(Run().OsKind);
        int32_t result = 1;
        // A failure of the removals fails the upgrade, whatever the upgrade
        // steps answer afterwards.
        bool alternateFailed = false;
        if (!alternateAfter &&
            !RunAlternateOperations(alternate, resultWord,
                                    "[Couldn\xB4t execute alternate operations before upgrade]")) {
            // If the removals fail with -4 and the file step then succeeds, result becomes
            // non-zero again and the keys and services are still processed. This mark makes the
            // upgrade return 0 all the same, with -4 in the word unless a later step stores its
            // own code.
            alternateFailed = true;
            result = 0;
        }
        if (SetupFlag(ZORSETUP_EXECUTE_COPYFILES_OPERATIONS)) {
            // Only the NT family takes the service-aware file upgrade; elsewhere the files are
            // copied as in an install.
            result = nt ? UpgradeFilesOfServicesNT(main.fileCount, main.files.data(), resultWord)
                        : InstallFiles(main.fileCount, main.files.data(), resultWord);
            if (!result) {
                *resultWord = ZOR_ERROR_INSTALL_FILES;
            }
        }
        // Without a file step, failed removals end the upgrade as well; the
        // word keeps their own code.
        if (result && SetupFlag(ZORSETUP_EXECUTE_REGISTRY_OPERATIONS)) {
            result = InstallKeys(main.keyCount, main.keys.data());
            if (!result) {
                *resultWord = ZOR_ERROR_INSTALL_REGISTRY;
            }
        }
        // A zero left by the file or registry step also skips the services, so the code of the
        // first failed step stays in the word.
        if (result && nt && SetupFlag(ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS)) {
            result = UpgradeNTServices(main.services.data(), main.serviceCount, resultWord);
            if (!result) {
                *resultWord = ZOR_ERROR_INSTALL_SERVICES;
            }
        }
        // Reached after a failed upgrade step as well: the removals are still attempted, and the
        // stored error keeps its place in the word.
        if (alternateAfter &&
            !RunAlternateOperations(alternate, resultWord,
                                    "[Couldn\xB4t execute alternate operations after upgrade]")) {
            alternateFailed = true;
        }
        // Reduces the steps' non-zero answers to a plain 1.
        return (result && !alternateFailed) ? 1 : 0;
    } catch (...) {
        *resultWord = ZOR_ERROR_UNHANDLED_EXCEPTION;
        return 0;
    }
}

// Works in fixed stages: count, allocate, load, start the progress report, run. A failure in one
// of the first three returns before a step has changed files, keys or services.
int32_t InstallUninstallUpgradeFromIni(const char* iniFilePath, int32_t* resultWord, int32_t mode) {
    try {
        const bool upgrade = mode == kModeUpgrade;
        const int32_t uninstall = mode == kModeUninstall ? 1 : 0;
        WriteLog("<InstallUninstallUpgradeFromIni> Inicio Funci\xF3n", 1, 0);
        WriteLog("[Obteniendo n\xFAmero de elementos a instalar y reservando memoria]", 1, 1);

        RecordSet main;
        RecordSet alternate;
        if (upgrade) {
            int32_t files = 0;
            int32_t keys = 0;
            int32_t services = 0;
            if (!GetNumFileKeySrvStoredInIni(iniFilePath, 0, &files, &keys, &services,
                                             kAlternatePass)) {
                WriteLog(
                    "[GetNumFileKeySrvStoredInIni for upgrade operations returns FALSE. Error "
                    "reading ini file]",
                    1, 2);
                *resultWord = ZOR_ERROR_READ_INI_FILE;
                return 0;
            }
            // The service count of this pass is not kept, as only files and keys are removed
            // through the alternate set.
            alternate.fileCount = files;
            alternate.keyCount = keys;
        }
        int32_t files = 0;
        int32_t keys = 0;
        int32_t services = 0;
        if (!GetNumFileKeySrvStoredInIni(iniFilePath, uninstall, &files, &keys, &services,
                                         kMainPass)) {
            WriteLog("[GetNumFileKeySrvStoredInIni returns FALSE. Error reading ini file]", 1, 2);
            *resultWord = ZOR_ERROR_READ_INI_FILE;
            return 0;
        }
        // A script without main entries is a success with a warning bit, not an error. The run
        // ends before allocation and loading, and no progress report is started.
        if (files == 0 && keys == 0 && services == 0) {
            WriteLog("[There are no entries in ini file]", 1, 2);
            SetResultBits(resultWord, NoEntries);
            return 1;
        }
        // Service records get their array only on the NT family, where the service steps run.
        if (IsNtFamily(Run().OsKind) && !Allocate(&main.services, services)) {
            WriteLog(
                "[Couldn\xB4t alloc memory for the amount data stored in ini file for services]", 1,
                2);
            *resultWord = ZOR_ERROR_ALLOC_MEMORY;
            return 0;
        }
        // The outcome is held back until the upgrade's own arrays have been tried, so when both
        // fail the log names the upgrade operations. The error code is the same either way.
        const bool mainAllocated = Allocate(&main.files, files) && Allocate(&main.keys, keys);
        if (upgrade && (!Allocate(&alternate.files, alternate.fileCount) ||
                        !Allocate(&alternate.keys, alternate.keyCount))) {
            WriteLog(
                "[Couldn\xB4t alloc memory for the amount data stored in ini file for upgrade "
                "operations]",
                1, 2);
            *resultWord = ZOR_ERROR_ALLOC_MEMORY;
            return 0;
        }
        if (!mainAllocated) {
            WriteLog("[Couldn\xB4t alloc memory for the amount data stored in ini file]", 1, 2);
            *resultWord = ZOR_ERROR_ALLOC_MEMORY;
            return 0;
        }
        // The counted numbers have done their work as array sizes. The set enters the loading with
        // zero counts, and UpgradeRunner removes as many records as the counts say afterwards.
        alternate.fileCount = 0;
        alternate.keyCount = 0;
        WriteLog("[OK]", 0, 0);
        WriteLog("[Obteniendo datos desde archivo ini]", 1, 1);

        // The deletion records are loaded first, and only for an upgrade; if that fails, the main
        // records are not read.
        if ((upgrade && !GetIniFileData(iniFilePath, &alternate, 0, kAlternatePass)) ||
            !GetIniFileData(iniFilePath, &main, uninstall, kMainPass)) {
            WriteLog("[GetIniFileData returns FALSE. Error reading ini file]", 1, 2);
            *resultWord = ZOR_ERROR_READ_INI_FILE;
            return 0;
        }
        WriteLog("[OK]", 0, 0);
        // Comes after the loading because it uses the counts as they stand in the loaded set: 4
        // files, 3 keys and 2 services give a total of 9. The alternate removals are not part of
        // this total.
        ProgressStart(main.fileCount + main.keyCount + main.serviceCount);
        WriteLog("[Inicio instalaci\xF3n]", 1, 1);

        int32_t result = 0;
        if (mode == kModeUninstall) {
            result = UninstallRunner(main, resultWord);
        } else if (mode == kModeInstall) {
            result = InstallRunner(main, resultWord);
        } else {
            result = UpgradeRunner(main, alternate, resultWord);
        }
        WriteLog("[Fin instalaci\xF3n]", 1, 1);
        WriteLog(result ? "[OK]" : "[ERROR]", 0, 0);
        WriteLog("<InstallUninstallUpgradeFromIni> Fin Funci\xF3n", 1, 0);
        return result;
    } catch (...) {
        // The runners catch their own exceptions, so what arrives here comes from the stages
        // around them. The record sets are local to the try block and are already released.
        WriteLog("<InstallUninstallUpgradeFromIni>[Unhandled exception]", 1, 1);
        *resultWord = ZOR_ERROR_UNHANDLED_EXCEPTION;
        return 0;
    }
}

}  // namespace zor
