/*
 * Answers questions about the system from the machine's settings and keeps no state of its own.
 * The version calls fill the caller's structure from the os settings, the two folder calls share
 * one copy routine, and the two message calls search the same table. Text conversion knows code
 * page 1252 alone, reached by its number or through the default code page.
 */
#include "platform/sim/sim_system.h"

#include <cstring>

#include "platform/sim/messages.inc"
#include "platform/sim/sim_text.h"

namespace zor::sim {

namespace {

// Copies text as the directory queries do: the length without terminator on
// success, the size needed (with terminator) when the buffer is too small.
os::UINT CopyDirectory(const std::string& text, char* buffer, os::UINT size) {
    // A size equal to the length is too small, as the terminator needs a byte too: a 10-character
    // path with size 10 returns 11, and with size 11 it is copied and returns 10.
    if (buffer == nullptr || size <= text.size()) {
        return static_cast<os::UINT>(text.size() + 1);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<os::UINT>(text.size());
}

}  // namespace

bool SimSystem::GetVersionExA(os::OsVersionInfoEx& info, DWORD* error) {
    // The caller states by this size which form of the structure it passes; the longer form is
    // accepted only where the machine supports it.
    const DWORD size = info.dwOSVersionInfoSize;
    const bool sizeOk = size == os::kOsVersionInfoSize ||
                        (size == os::kOsVersionInfoExSize && m_.os.extendedVersionInfo);
    if (!m_.os.versionQuery || !sizeOk) {
        if (error) {
            *error = os::kErrorInsufficientBuffer;
        }
        return false;
    }
    info.dwMajorVersion = m_.os.major;
    info.dwMinorVersion = m_.os.minor;
    info.dwBuildNumber = m_.os.build;
    info.dwPlatformId = m_.os.platformId;
    // Clearing first and copying one byte less than the array holds keeps the text terminated,
    // even when it is cut.
    std::memset(info.szCSDVersion, 0, sizeof info.szCSDVersion);
    std::strncpy(info.szCSDVersion, m_.os.csdVersion.c_str(), sizeof info.szCSDVersion - 1);
    // The short form ends before these fields, so they are left untouched for it.
    if (size == os::kOsVersionInfoExSize) {
        info.wServicePackMajor = 0;
        info.wServicePackMinor = 0;
        info.wSuiteMask = m_.os.suiteMask;
        info.wProductType = m_.os.productType;
        info.wReserved = 0;
    }
    return true;
}

bool SimSystem::RtlGetVersion(os::OsVersionInfoEx& info) {
    if (!m_.os.hasRtlGetVersion) {
        return false;
    }
    // A true major version of 0 means that none is set apart, and then all three numbers come from
    // the ordinary version; the two sets are never mixed.
    const bool same = m_.os.trueMajor == 0;
    // The size the caller set is ignored and overwritten. Clearing everything also leaves the
    // service pack numbers at 0.
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = os::kOsVersionInfoExSize;
    info.dwMajorVersion = same ? m_.os.major : m_.os.trueMajor;
    info.dwMinorVersion = same ? m_.os.minor : m_.os.trueMinor;
    info.dwBuildNumber = same ? m_.os.build : m_.os.trueBuild;
    info.dwPlatformId = m_.os.platformId;
    std::strncpy(info.szCSDVersion, m_.os.csdVersion.c_str(), sizeof info.szCSDVersion - 1);
    info.wSuiteMask = m_.os.suiteMask;
    info.wProductType = m_.os.productType;
    return true;
}

bool SimSystem::GetNativeProcessorArchitecture(WORD* architecture) {
    if (!m_.os.hasNativeSystemInfo) {
        return false;
    }
    *architecture = m_.os.nativeArchitecture;
    return true;
}

os::UINT SimSystem::GetWindowsDirectoryA(char* buffer, os::UINT size) {
    return CopyDirectory(m_.windowsDirectory, buffer, size);
}

os::UINT SimSystem::GetSystemDirectoryA(char* buffer, os::UINT size) {
    return CopyDirectory(m_.systemDirectory, buffer, size);
}

std::string SimSystem::FormatSystemMessage(DWORD error) {
    for (const MessageText& m : kMessageTexts) {
        if (m.code == error) {
            return m.text;
        }
    }
    return std::string();
}

os::UINT SimSystem::GetACP() {
    return m_.os.ansiCodePage;
}

int SimSystem::MultiByteToWideChar(os::UINT codePage, DWORD, const char* text, int length,
                                   char16_t* buffer, int size, DWORD* error) {
    auto fail = [error](DWORD e) {
        if (error) {
            *error = e;
        }
        return 0;
    };
    if (codePage == os::kCpAcp) {
        codePage = m_.os.ansiCodePage;
    }
    // An empty input is refused, so a return of 0 always means failure.
    if (codePage != 1252 || text == nullptr || length == 0 || length < -1 || size < 0 ||
        (size > 0 && buffer == nullptr)) {
        return fail(os::kErrorInvalidParameter);
    }
    // With length -1 the terminator is counted and converted: "abc" gives 4. With length 3 it
    // gives 3 and no terminator is written.
    const size_t n = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    if (size == 0) {
        return static_cast<int>(n);
    }
    if (static_cast<size_t>(size) < n) {
        return fail(os::kErrorInsufficientBuffer);
    }
    // Each byte becomes exactly one UTF-16 unit, which is why n serves as both input and output
    // count. The cast keeps bytes from 0x80 up from turning negative.
    for (size_t i = 0; i < n; ++i) {
        buffer[i] = Cp1252ToUtf16(static_cast<unsigned char>(text[i]));
    }
    return static_cast<int>(n);
}

std::u16string SimSystem::FormatSystemMessageW(DWORD code, DWORD) {
    // A Win32 error wrapped as an HRESULT has the error's own text.
    DWORD lookup = code;
    // 0x80070005 is looked up as 5; any other code is looked up whole.
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        lookup = code & 0xFFFFu;
    }
    for (const MessageText& m : kMessageTexts) {
        if (m.code == lookup) {
            return Cp1252ToUtf16(m.text) + u"\r\n";
        }
    }
    return std::u16string();
}

}  // namespace zor::sim
