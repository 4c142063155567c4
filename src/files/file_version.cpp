// Reading and comparing the fixed file versions of two files.
#include <new>
#include <vector>

#include "base/log.h"
#include "files/copy_policy.h"
#include "files/known_attributes.h"
#include "files/version_resource.h"
#include "platform/platform.h"

namespace zor {

// Both outputs are written only when the answer is 0; on 1 or -1 they keep what the caller put
// there.
int32_t MyGetFileVersion(const char* path, uint32_t* mostSignificant, uint32_t* leastSignificant) {
    try {
        if (path == nullptr || mostSignificant == nullptr || leastSignificant == nullptr ||
            *path == '\0') {
            return -1;
        }
        // The image's own bytes answer when they can with certainty; the
        // system's calls answer everything else, with their errors.
        os::VsFixedFileInfo fixed{};
        // Any result other than kFixedInfo, including a failed read, falls through to the system
        // calls, which then decide between 1 and -1.
        if (ReadFixedFileInfo(path, &fixed) == VersionReadResult::kFixedInfo) {
            *mostSignificant = fixed.dwFileVersionMS;
            *leastSignificant = fixed.dwFileVersionLS;
            return 0;
        }
        os::DWORD error = 0;
        const os::DWORD size = os::Versions().GetFileVersionInfoSizeA(path, &error);
        // A size of 0 is not an error by itself. The codes for a missing file, a bad format or an
        // absent version resource mean there is no version to read and give 1; only the remaining
        // codes give -1.
        if (size == 0) {
            switch (error) {
                case 0:
                    LogF(1, 6, "%s",
                         "GetFileVersionInfoSize returns 0 and GetLastError too. Couldn\xB4t get "
                         "version information.");
                    return 1;
                case os::kErrorFileNotFound:
                case 11:  // ERROR_BAD_FORMAT
                case os::kErrorResourceDataNotFound:
                case os::kErrorResourceTypeNotFound:
                    return 1;
                default:
                    LogF(1, 6, "[<MyGetFileVersion>%s=%d. %s: %s]", "Last Error Code",
                         static_cast<int>(error), "Couldn\xB4t get file version info size", path);
                    return -1;
            }
        }
        std::vector<unsigned char> block;
        // The inner handler gives a failed allocation its own log line; without it the outer
        // handler would report it as an unhandled exception.
        try {
            block.assign(size, 0);
        } catch (const std::bad_alloc&) {
            LogF(1, 6, "[<MyGetFileVersion>%s: %s]", "ERROR",
                 "There isn\xB4t enough memory to allocate");
            return -1;
        }
        error = os::Versions().GetFileVersionInfoA(path, size, block.data());
        if (error != os::kErrorSuccess) {
            LogF(1, 6, "[<MyGetFileVersion>%s=%d. %s: %s]", "Last Error Code",
                 static_cast<int>(error), "Couldn\xB4t get file version info", path);
            return -1;
        }
        os::VsFixedFileInfo info{};
        // A version block can exist without the fixed part, which counts as no version
        // information, not as an error.
        if (!os::Versions().QueryFixedFileInfo(block.data(), &info)) {
            return 1;
        }
        *mostSignificant = info.dwFileVersionMS;
        *leastSignificant = info.dwFileVersionLS;
        return 0;
    } catch (...) {
        LogF(0, 6, "[<MyGetFileVersion>%s: %s]", "ERROR", "Unhandled exception");
        return -1;
    }
}

namespace {

bool Exists(const char* path) {
    os::DWORD attributes = 0;
    return KnownAttributes(path, &attributes) == os::kErrorSuccess;
}

// Steps for one file: 0 with its version read, or the comparison's result.
int32_t ReadVersionForComparison(const char* file, const char* errorLine, uint32_t* ms,
                                 uint32_t* ls) {
    // Checked here because MyGetFileVersion answers 1 for a missing file as well; this way the log
    // tells a missing file from one without a version, though both end in -2.
    if (!Exists(file)) {
        LogF(1, 6, "[%s: %s]", "File doesn\xB4t exist", file);
        return -2;
    }
    const int32_t r = MyGetFileVersion(file, ms, ls);
    // Translates the codes: -1 from the reader becomes -3 here, because -1 in the comparison
    // already means a lower version.
    if (r == -1) {
        LogF(1, 6, "%s", errorLine);
        return -3;
    }
    if (r == 1) {
        LogF(1, 6, "[%s %s]", file, "No version information available for this file");
        return -2;
    }
    // Each half packs two 16-bit numbers, the higher one first: ms 0x00010002 and ls 0x00030004
    // are logged as 1.2.3.4.
    LogF(1, 6, "[%s %s:%d.%d.%d.%d]", file, "File version", static_cast<int>(*ms >> 16),
         static_cast<int>(*ms & 0xFFFF), static_cast<int>(*ls >> 16),
         static_cast<int>(*ls & 0xFFFF));
    return 0;
}

}  // namespace

// The first file is read completely before the second is looked at, so when both would fail, only
// the first one's failure is logged and returned.
int32_t MyCompareFilesVersions(const char* file1, const char* file2) {
    try {
        if (file1 == nullptr || file2 == nullptr) {
            LogF(1, 6, "%s", "One of the files string is NULL pointer. ");
            return -3;
        }
        if (*file1 == '\0' || *file2 == '\0') {
            LogF(1, 6, "%s", "One of the files length is incorrect. ");
            return -3;
        }
        uint32_t ms1 = 0, ls1 = 0, ms2 = 0, ls2 = 0;
        int32_t r = ReadVersionForComparison(
            file1, "And error happens getting first file\xB4s version. ", &ms1, &ls1);
        if (r != 0) {
            return r;
        }
        r = ReadVersionForComparison(file2, "And error happens getting second file\xB4s version. ",
                                     &ms2, &ls2);
        if (r != 0) {
            return r;
        }
        if (ms1 == ms2 && ls1 == ls2) {
            return 0;
        }
        return (ms1 > ms2 || (ms1 == ms2 && ls1 > ls2)) ? 1 : -1;
    } catch (...) {
        LogF(1, 6, "[<MyCompareFilesVersions>%s: %s]", "ERROR", "Unhandled exception");
        return -3;
    }
}

}  // namespace zor
