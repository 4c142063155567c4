// Windows-shaped scalar types, structures and error numbers used across the
// platform seam. No system header is included here: the win32 backend maps
// these onto <windows.h> itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::os {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using HRESULT = int32_t;

// Win32 error numbers the core and the backends speak.
constexpr DWORD kErrorSuccess = 0;
constexpr DWORD kErrorInvalidFunction = 1;
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorPathNotFound = 3;
// The simulated version functions also answer this when a path resolves but its file cannot be
// opened.
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorNotEnoughMemory = 8;
constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorWriteProtect = 19;
// The list is not in numeric order, so search it for the value before adding one.
constexpr DWORD kErrorOutOfMemory = 14;
constexpr DWORD kErrorNotReady = 21;
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorSharingViolation = 32;
constexpr DWORD kErrorReadFault = 30;
constexpr DWORD kErrorHandleEof = 38;
constexpr DWORD kErrorFileExists = 80;
constexpr DWORD kErrorBadNetPath = 53;
// Answered by the simulated version functions for a null path or a null data buffer.
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorCallNotImplemented = 120;
constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kErrorInvalidName = 123;
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorProcNotFound = 127;
constexpr DWORD kErrorDiskFull = 112;
constexpr DWORD kErrorDirNotEmpty = 145;
constexpr DWORD kErrorDirectory = 267;
constexpr DWORD kErrorAlreadyExists = 183;
constexpr DWORD kErrorFilenameExcedRange = 206;
constexpr DWORD kErrorBadExeFormat = 193;
constexpr DWORD kErrorMoreData = 234;
constexpr DWORD kErrorNoMoreItems = 259;
constexpr DWORD kErrorBadPathname = 161;
constexpr DWORD kErrorFileInvalid = 1006;
constexpr DWORD kErrorBadKey = 1010;
constexpr DWORD kErrorKeyDeleted = 1018;
constexpr DWORD kErrorIoDevice = 1117;
constexpr DWORD kErrorResourceTypeNotFound = 1813;
// The simulated version functions give this both for a PE image without a version resource and for
// a file that is no PE image, as their search reports the two alike.
constexpr DWORD kErrorResourceDataNotFound = 1812;

// Stands for whichever ANSI code page the system uses; it is not itself a code page number.
constexpr UINT kCpAcp = 0;  // CP_ACP
// MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT).
constexpr DWORD kLangNeutralSublangDefault = 0x0400;

// Every bit is set, so a test for any single attribute succeeds on it. Compare the whole value
// with this before testing bits such as the directory one.
constexpr DWORD kInvalidFileAttributes = 0xFFFFFFFFu;
constexpr DWORD kFileAttributeReadOnly = 0x1;
constexpr DWORD kFileAttributeHidden = 0x2;
constexpr DWORD kFileAttributeSystem = 0x4;
constexpr DWORD kFileAttributeDirectory = 0x10;
constexpr DWORD kFileAttributeArchive = 0x20;
// Meaningful only alone: it says that no other attribute is set.
constexpr DWORD kFileAttributeNormal = 0x80;

// MoveFileExA flags.
constexpr DWORD kMoveFileReplaceExisting = 0x1;
// Lets a move to another volume be done as a copy followed by a delete.
constexpr DWORD kMoveFileCopyAllowed = 0x2;
constexpr DWORD kMoveFileDelayUntilReboot = 0x4;

// CreateFileA access, sharing and disposition.
constexpr DWORD kGenericRead = 0x80000000u;
// Access rights are bits: reading and writing together are 0xC0000000.
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kFileShareRead = 0x1;
constexpr DWORD kFileShareWrite = 0x2;
constexpr DWORD kFileShareDelete = 0x4;
// Dispositions are plain numbers, not bits, so exactly one is passed: 1 | 2 would mean
// kOpenExisting.
constexpr DWORD kCreateNew = 1;
constexpr DWORD kCreateAlways = 2;
constexpr DWORD kOpenExisting = 3;
constexpr DWORD kOpenAlways = 4;

constexpr DWORD kVerPlatformWin32s = 0;
constexpr DWORD kVerPlatformWin32Windows = 1;
constexpr DWORD kVerPlatformWin32Nt = 2;
constexpr BYTE kVerNtWorkstation = 1;
// A domain controller is a server too, so a test for any server must accept both this and
// kVerNtServer.
constexpr BYTE kVerNtDomainController = 2;
constexpr BYTE kVerNtServer = 3;
// Being 0, this is also what a zero-initialised variable holds, so check that the query succeeded
// before trusting it.
constexpr WORD kProcessorArchitectureIntel = 0;
constexpr WORD kProcessorArchitectureIa64 = 6;
constexpr WORD kProcessorArchitectureAmd64 = 9;

// Five DWORDs (20 bytes) and the 128 characters of szCSDVersion.
constexpr DWORD kOsVersionInfoSize = 148;    // OSVERSIONINFOA
// The 148 bytes above plus three WORDs and two BYTEs.
constexpr DWORD kOsVersionInfoExSize = 156;  // OSVERSIONINFOEXA

// OSVERSIONINFOEXA, field for field. The caller sets dwOSVersionInfoSize to
// one of the two sizes above; the product type is filled only for the
// extended size.
struct OsVersionInfoEx {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OsVersionInfoEx) == kOsVersionInfoExSize, "OSVERSIONINFOEXA layout");

// SYSTEMTIME.
struct SystemTime {
    WORD wYear;
    WORD wMonth;
    // Sits between month and day, which matters when the structure is initialised by position.
    // Sunday is 0.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// FILETIME: 100 ns intervals since 1601-01-01 UTC.
struct FileTime {
    // The low half comes first and the structure is aligned only to 4 bytes, so go through
    // FileTimeValue instead of casting a pointer to uint64_t.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 0x100000002.
inline uint64_t FileTimeValue(const FileTime& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
// Inverse of FileTimeValue: the first cast keeps the low 32 bits, the shift brings down the rest.
inline FileTime MakeFileTime(uint64_t value) {
    return FileTime{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// WIN32_FILE_ATTRIBUTE_DATA.
struct FileAttributeData {
    DWORD dwFileAttributes;
    FileTime ftCreationTime;
    FileTime ftLastAccessTime;
    FileTime ftLastWriteTime;
    // High comes before low here, the reverse of FileTime. A file of 5 GiB (0x140000000 bytes) has
    // high 1 and low 0x40000000.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// VS_FIXEDFILEINFO.
constexpr DWORD kVsFixedFileInfoSignature = 0xFEEF04BDu;
// Filled by copying raw resource bytes over it, so the order and width of the fields must stay as
// they are in the file.
struct VsFixedFileInfo {
    // The simulated query compares this after copying, so the caller's structure may have been
    // overwritten even when it returns false.
    DWORD dwSignature;
    DWORD dwStrucVersion;
    // Major version in the high word, minor in the low: 0x00060002 is 6.2. The LS field packs the
    // next two numbers the same way.
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
// Thirteen DWORDs. The simulated version code adds this size to the value's offset, 40, to get 92,
// the least block length it accepts.
static_assert(sizeof(VsFixedFileInfo) == 52, "VS_FIXEDFILEINFO layout");

}  // namespace zor::os
