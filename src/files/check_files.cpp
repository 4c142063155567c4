// The decision pass over the file records of a run.
#include "base/log.h"
#include "base/flags.h"
#include "base/runstate.h"
#include "files/copy_policy.h"
#include "files/full_path.h"
#include "files/known_attributes.h"
#include "platform/platform.h"

namespace zor {

namespace {

bool Exists(const char* path) {
    os::DWORD attributes = 0;
    return KnownAttributes(path, &attributes) == os::kErrorSuccess;
}

// The error rule: under ZORSETUP_IGNORE_IF_ERRORCHECKING the entry is
// deselected and the pass goes on (true); otherwise the pass ends (false).
bool IgnoreError(FileData& record) {
    if (SetupFlag(ZORSETUP_IGNORE_IF_ERRORCHECKING)) {
        LogF(1, 5, "%s", "ZORSETUP_IGNORE_IF_ERRORCHECKING flag activated, we ignore the error.");
        record.InstallFile = 0;
        return true;
    }
    return false;
}

// Runs a check while the entry is selected; false when the pass must end.
template <typename Check>
bool Step(FileData& record, Check check) {
    if (record.InstallFile != 1) {
        return true;
    }
    return check() != 0 || IgnoreError(record);
}

// The checks of one record; false when the pass must end.
bool CheckRecord(FileData& r) {
    const KnownAttributesScope known;
    const uint32_t flags = Run().SetupFlags;
    const bool isInf = r.EntryKind == InfPairEntry;
    if (isInf) {
        LogF(1, 4, "Checking for inf installation: Protocol=\"%s\" Miniport=\"%s\"", r.ProtocolInf,
             r.MiniportInf);
    } else {
        LogF(1, 4, "Checking for install file: Source=\"%s%s\" Dest=\"%s%s\"", r.SourceDir,
             r.SourceName, r.DestDir, r.DestName);
    }
    char source[kFullPathSize];
    char destination[kFullPathSize];
    const bool sourceFits = JoinPath(source, r.SourceDir, r.SourceName);
    const bool destinationFits = JoinPath(destination, r.DestDir, r.DestName);

    if (!isInf && r.InstallFile == 1 && !(sourceFits && destinationFits)) {
        // A path cut to its buffer would name another file: the entry is an
        // error of the pass.
        LogPathTooLong(r);
        if (!IgnoreError(r)) {
            return false;
        }
    } else if (!isInf) {
        if (!Step(r, [&] { return CheckFileData(r.SourceDir, r.SourceName, &r.InstallFile); }) ||
            !Step(r, [&] { return CheckFileData(r.DestDir, r.DestName, &r.InstallFile); }) ||
            !Step(r, [&] { return CheckFileReadAccess(source, &r.InstallFile); }) ||
            !Step(r, [&] { return CheckDirWriteAccessAndCreate(r.DestDir, &r.InstallFile); })) {
            return false;
        }
        if ((flags & ZORSETUP_CHECK_FILES_VERSION_AND_TIME) && (!Step(r, [&] {
                return ApplyVersionPolicy(source, destination, &r.InstallFile);
            }) || !Step(r, [&] { return ApplyTimePolicy(source, destination, &r.InstallFile); }))) {
            return false;
        }
    } else if (r.InstallFile == 1) {
        if (Exists(r.ProtocolInf)) {
            if (!Step(r, [&] { return CheckFileReadAccess(r.MiniportInf, &r.InstallFile); })) {
                return false;
            }
        } else if (flags & ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE) {
            // The protocol INF's failure deselects the entry; the miniport
            // INF is still examined.
            CheckFileReadAccess(r.ProtocolInf, &r.InstallFile);
            if (!CheckFileReadAccess(r.MiniportInf, &r.InstallFile) && !IgnoreError(r)) {
                return false;
            }
        } else {
            CheckFileReadAccess(r.ProtocolInf, &r.InstallFile);
            if (!IgnoreError(r)) {
                return false;
            }
        }
    }
    LogF(1, 4, "Checking for install file finished: InstallFile=\"%s\"",
         r.InstallFile ? "TRUE" : "FALSE");
    return true;
}

}  // namespace

int32_t CheckForFilesToInstall(int32_t count, FileData* records, int32_t* resultWord) {
    try {
        LogF(1, 3, "%s", "<CheckForFilesToInstall> Inicio Funci\xF3n");
        if (count == 0) {
            LogF(1, 0, "[%s]", "There are not files to copy");
            return 1;
        }
        if (records == nullptr || resultWord == nullptr || count < 0) {
            LogF(1, 4, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        const KnownFoldersScope folders;
        for (int32_t i = 0; i < count; ++i) {
            if (!CheckRecord(records[i])) {
                return 0;
            }
        }
        LogF(1, 3, "%s", "<CheckForFilesToInstall> Fin Funci\xF3n");
        return 1;
    } catch (...) {
        LogF(1, 4, "[<CheckForFilesToInstall>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
