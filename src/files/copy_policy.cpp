// The version and last-write-time policies: what the setup flags say for
// each outcome of a comparison of source and destination.
#include "base/log.h"
#include "base/runstate.h"
#include "files/copy_policy.h"

namespace zor {

namespace {

// One outcome of a comparison and the flag pair that decides it. A null
// flag means the outcome needs no flag: keep (or, with no comparison line
// meaning, an error). Lines may be null: nothing is logged then.
struct Outcome {
    // Matched exactly against the comparison's result. Going by the log lines, 1 is a newer
    // source, 0 equal, -1 a newer destination and -2 no comparison possible.
    int32_t comparison;
    // Logged without a null test, so every row needs one.
    const char* comparisonLine;
    uint32_t replaceFlag;  // 0: the entry is kept without a flag test
    const char* replaceLine;
    // Looked at only when replaceFlag is clear; it deselects the entry instead of raising an
    // error.
    uint32_t ignoreFlag;
    const char* ignoreLine;
    // Also logged without a null test: it may be null only where replaceFlag is 0, since such a
    // row returns before reaching it.
    const char* errorLine;
};

// Finds the row for the comparison and lets the setup flags decide. 1 means the outcome is
// settled, whether the entry is kept or deselected, and only *installFile tells these apart; 0 is
// an error, which CheckRecord turns into a deselected entry or the end of the pass.
int32_t ApplyPolicy(const Outcome* table, size_t rows, const char* otherLine, int32_t comparison,
                    int32_t* installFile) {
    const uint32_t flags = Run().SetupFlags;
    for (size_t i = 0; i < rows; ++i) {
        const Outcome& o = table[i];
        if (o.comparison != comparison) {
            continue;
        }
        LogF(1, 5, "%s", o.comparisonLine);
        if (o.replaceFlag == 0) {
            return 1;
        }
        // REPLACE is tested first, so it wins when both flags are set.
        if (flags & o.replaceFlag) {
            if (o.replaceLine) {
                LogF(1, 6, "%s", o.replaceLine);
            }
            // *installFile is left as it was: a policy can keep or deselect an entry but does not
            // select one again.
            return 1;
        }
        // Example: equal versions give comparison 0; with ZORSETUP_REPLACE_IF_SAMEVERSION clear
        // and ZORSETUP_IGNORE_IF_SAMEVERSION set, *installFile becomes 0 and the result is 1.
        // CheckRecord then skips the time policy, because Step runs a check only while InstallFile
        // is 1.
        if (flags & o.ignoreFlag) {
            if (installFile) {
                *installFile = 0;
            }
            if (o.ignoreLine) {
                LogF(1, 6, "%s", o.ignoreLine);
            }
            return 1;
        }
        // Neither flag of the pair is set, so the script gave no answer for this outcome and it
        // counts as an error.
        LogF(1, 6, "%s", o.errorLine);
        return 0;
    }
    // A result that no row lists is an error whatever the flags say.
    LogF(1, 5, "%s", otherLine);
    return 0;
}

// The comparison values are distinct, so the order of the rows does not matter. Two outcomes log
// nothing beyond their comparison line: replacing an equal version and ignoring a newer
// destination version.
const Outcome kVersionTable[] = {
    {1, "Src file\xB4s version is newer than dest file\xB4s version.", 0, nullptr, 0, nullptr,
     nullptr},
    {0, "Dest file\xB4s version is equal than Source file\xB4s version. ",
     ZORSETUP_REPLACE_IF_SAMEVERSION, nullptr, ZORSETUP_IGNORE_IF_SAMEVERSION,
     "The file will be ignored. ZORSETUP_REPLACE_IF_SAMEVERSION=FALSE, "
     "ZORSETUP_IGNORE_IF_SAMEVERSION=TRUE.",
     "Error: ZORSETUP_REPLACE_IF_SAMEVERSION=FALSE, ZORSETUP_IGNORE_IF_SAMEVERSION=FALSE."},
    {-1, "Dest file\xB4s version is newer than Source file\xB4s version. ",
     ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER,
     "The file will be replaced. ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER=TRUE.",
     ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER, nullptr,
     "Error: ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER=FALSE, "
     "ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER=FALSE."},
    {-2,
     "One of the files doesn\xB4t exist, can\xB4t be find or doesn\xB4t have version "
     "information. ",
     ZORSETUP_REPLACE_IF_CANTGETFILEVERSION,
     "The file will be replaced. ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=TRUE.",
     ZORSETUP_IGNORE_IF_CANTGETFILEVERSION,
     "The file will be ignored. ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=FALSE, "
     "ZORSETUP_IGNORE_IF_CANTGETFILEVERSION=TRUE.",
     "Error: ZORSETUP_REPLACE_IF_CANTGETFILEVERSION=FALSE, "
     "ZORSETUP_IGNORE_IF_CANTGETFILEVERSION=FALSE."},
};

// Same layout as kVersionTable with flags of its own, so a script can treat equal times
// differently from equal versions. Here each flag-decided outcome has its own line.
const Outcome kTimeTable[] = {
    {1, "Src file\xB4s time is newer than dest file\xB4s time.", 0, nullptr, 0, nullptr, nullptr},
    {0, "Dest file\xB4s time is equal than Source file\xB4s time. ", ZORSETUP_REPLACE_IF_SAMETIME,
     "The file will be replaced. ZORSETUP_REPLACE_IF_SAMETIME=TRUE.", ZORSETUP_IGNORE_IF_SAMETIME,
     "The file will be ignored. ZORSETUP_REPLACE_IF_SAMETIME=FALSE, "
     "ZORSETUP_IGNORE_IF_SAMETIME=TRUE.",
     "Error: ZORSETUP_REPLACE_IF_SAMETIME=FALSE, ZORSETUP_IGNORE_IF_SAMETIME=FALSE."},
    {-1, "Dest file\xB4s time is newer than Source file\xB4s time. ",
     ZORSETUP_REPLACE_IF_DESTFILETIMENEWER,
     "The file will be replaced. ZORSETUP_REPLACE_IF_DESTFILETIMENEWER=TRUE.",
     ZORSETUP_IGNORE_IF_DESTFILETIMENEWER,
     "The file will be ignored. ZORSETUP_REPLACE_IF_DESTFILETIMENEWER=FALSE, "
     "ZORSETUP_IGNORE_IF_DESTFILETIMENEWER=TRUE.",
     "Error: ZORSETUP_REPLACE_IF_DESTFILETIMENEWER=FALSE, "
     "ZORSETUP_IGNORE_IF_DESTFILETIMENEWER=FALSE."},
    {-2, "One of the files doesn\xB4t exist or can\xB4t be find. Couldn\xB4t get time. ",
     ZORSETUP_REPLACE_IF_CANTGETFILETIME,
     "The file will be replaced. ZORSETUP_REPLACE_IF_CANTGETFILETIME=TRUE.",
     ZORSETUP_IGNORE_IF_CANTGETFILETIME,
     "The file will be ignored. ZORSETUP_REPLACE_IF_CANTGETFILETIME=FALSE, "
     "ZORSETUP_IGNORE_IF_CANTGETFILETIME=TRUE.",
     "Error: ZORSETUP_REPLACE_IF_CANTGETFILETIME=FALSE, "
     "ZORSETUP_IGNORE_IF_CANTGETFILETIME=FALSE."},
};

}  // namespace

int32_t ApplyVersionPolicy(const char* source, const char* destination, int32_t* installFile) {
    LogF(1, 5, "%s", "Comparing files version.");
    const int32_t comparison = MyCompareFilesVersions(source, destination);
    return ApplyPolicy(kVersionTable, sizeof kVersionTable / sizeof kVersionTable[0],
                       "An error happens getting file\xB4s version.", comparison, installFile);
}

// CheckRecord runs this after the version policy, and both must agree to keep an entry: a source
// with a newer version but an older time passes the first with 1, then meets row -1 here and needs
// ZORSETUP_REPLACE_IF_DESTFILETIMENEWER to stay selected.
int32_t ApplyTimePolicy(const char* source, const char* destination, int32_t* installFile) {
    LogF(1, 5, "%s", "Comparing files last write time.");
    const int32_t comparison = MyCompareFileTime(source, destination);
    return ApplyPolicy(kTimeTable, sizeof kTimeTable / sizeof kTimeTable[0],
                       "An error happens getting file\xB4s time.", comparison, installFile);
}

}  // namespace zor
