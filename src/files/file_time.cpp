// Comparing the last-write times of two files.
#include "base/log.h"
#include "files/copy_policy.h"
#include "files/known_attributes.h"
#include "platform/platform.h"

namespace zor {

namespace {

// Any status other than success counts as not existing, so a file whose attributes are refused
// leads to -2, not -3.
bool Exists(const char* path) {
    os::DWORD attributes = 0;
    return KnownAttributes(path, &attributes) == os::kErrorSuccess;
}

// Reads one file's last-write time and logs it in local time. 0 with the
// time read, or the comparison's result (-2, -3).
int32_t ReadWriteTime(const char* file, int which, os::FileTime* time) {
    os::FileAttributeData data{};
    const os::DWORD error = os::Files().GetFileAttributesExA(file, &data);
    // The existence check has already passed through KnownAttributes, but this is a separate
    // query, so a file that has gone missing by now still gets -2.
    if (error == os::kErrorFileNotFound) {
        LogF(1, 6, "[<MyCompareFileTime> File%d not found. ]", which);
        return -2;
    }
    if (error != os::kErrorSuccess) {
        LogF(1, 6,
             "[<MyCompareFileTime>%s: GetFileAttributesEx function fails with File%d]. "
             "ErrorCode=%d",
             "ERROR", which, static_cast<int>(error));
        return -3;
    }
    *time = data.ftLastWriteTime;
    // The local time is for the log only: a failed conversion is logged and
    // the comparison still uses the UTC times.
    os::FileTime local{};
    os::SystemTime fields{};
    // The second conversion needs the result of the first, so the chain stops at the first failure
    // and logs one line per file: either the failed step or the time.
    if (!os::Clock().FileTimeToLocalFileTime(data.ftLastWriteTime, &local)) {
        LogF(1, 6,
             "FileTimeToLocalFileTime returns error, can\xB4t show file\xB4s last write time of "
             "File%d",
             which);
    } else if (!os::Clock().FileTimeToSystemTime(local, &fields)) {
        LogF(1, 6,
             "FileTimeToSystemTime returns error, can\xB4t show file\xB4s last write time of "
             "File%d",
             which);
    } else {
        LogF(1, 6, "[File%d LastWriteTime=%02d/%02d/%04d-%02d:%02d:%02d:%03d]", which, fields.wDay,
             fields.wMonth, fields.wYear, fields.wHour, fields.wMinute, fields.wSecond,
             fields.wMilliseconds);
    }
    return 0;
}

}  // namespace

// Works in two passes: both files must exist before either time is read. Bad arguments and
// exceptions end in -3, so a caller can tell them from the ordinary answers -1, 0 and 1.
int32_t MyCompareFileTime(const char* file1, const char* file2) {
    try {
        if (file1 == nullptr || file2 == nullptr) {
            LogF(1, 6, "%s", "[<MyCompareFileTime> One of the file\xB4s string is NULL pointer. ]");
            return -3;
        }
        if (*file1 == '\0' || *file2 == '\0') {
            LogF(1, 6, "%s", "[<MyCompareFileTime> Files length incorrect. ]");
            return -3;
        }
        // With file2 missing, the answer is -2 before any time of file1 is read or logged.
        for (const char* file : {file1, file2}) {
            if (!Exists(file)) {
                LogF(1, 6, "[%s: %s]", "File doesn\xB4t exist", file);
                return -2;
            }
        }
        os::FileTime t1{}, t2{};
        int32_t r = ReadWriteTime(file1, 1, &t1);
        if (r != 0) {
            return r;
        }
        r = ReadWriteTime(file2, 2, &t2);
        if (r != 0) {
            return r;
        }
        // The times are compared as whole 64-bit values instead of being subtracted, because an
        // unsigned difference would wrap when a is earlier and would not fit the 32-bit result.
        const uint64_t a = os::FileTimeValue(t1);
        const uint64_t b = os::FileTimeValue(t2);
        return a < b ? -1 : (a > b ? 1 : 0);
    } catch (...) {
        LogF(1, 6, "[<MyCompareFileTime>%s: %s]", "ERROR", "Unhandled exception");
        return -3;
    }
}

}  // namespace zor
