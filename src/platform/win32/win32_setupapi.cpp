/*
 * Passes INF file calls through to the Windows SetupAPI, converting strings and the line context
 * by pointer cast, without copying. A caller opens a file, finds a line, reads its fields through
 * the context that the search filled in, and then closes the file. The last error is cleared
 * before the calls that report one, so a function that fails without setting it does not pass on
 * an older code.
 */
#include "platform/win32/win32_setupapi.h"

#include "platform/win32/win.h"

#include <setupapi.h>

namespace zor::win32 {

// The contexts are cast to each other in place, so a size mismatch would let the system write past
// the caller's struct.
static_assert(sizeof(INFCONTEXT) == sizeof(os::InfContext), "INFCONTEXT");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

namespace {

const wchar_t* W(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// error is optional here; it is written only on failure.
bool Result(BOOL ok, DWORD* error) {
    if (!ok && error) {
        *error = ::GetLastError();
    }
    return ok != FALSE;
}

}  // namespace

os::HInf Win32SetupApi::SetupOpenInfFileW(const char16_t* fileName, DWORD style, DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    HINF inf = ::SetupOpenInfFileW(W(fileName), nullptr, style, nullptr);
    // SetupAPI signals failure with INVALID_HANDLE_VALUE, which is not null; it becomes nullptr so
    // that callers can use a plain null test.
    if (inf == INVALID_HANDLE_VALUE) {
        if (error) {
            *error = ::GetLastError();
        }
        return nullptr;
    }
    return inf;
}

void Win32SetupApi::SetupCloseInfFile(os::HInf inf) {
    ::SetupCloseInfFile(inf);
}

bool Win32SetupApi::SetupFindFirstLineW(os::HInf inf, const char16_t* section, const char16_t* key,
                                        os::InfContext* context, DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    return Result(
        ::SetupFindFirstLineW(inf, W(section), W(key), reinterpret_cast<INFCONTEXT*>(context)),
        error);
}

bool Win32SetupApi::SetupGetStringFieldW(const os::InfContext* context, DWORD fieldIndex,
                                         char16_t* buffer, DWORD size, DWORD* requiredSize,
                                         DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    ::DWORD required = 0;
    // The system's parameter is not const, hence the cast that drops it from the caller's context.
    const BOOL ok = ::SetupGetStringFieldW(
        const_cast<INFCONTEXT*>(reinterpret_cast<const INFCONTEXT*>(context)), fieldIndex,
        reinterpret_cast<wchar_t*>(buffer), size, &required);
    // Set on failure too, so a caller whose buffer was too small learns the size to allocate.
    if (requiredSize) {
        *requiredSize = required;
    }
    return Result(ok, error);
}

bool Win32SetupApi::SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation,
                                     DWORD mediaType, DWORD copyStyle, char16_t* destination,
                                     DWORD destinationSize, DWORD* requiredSize, DWORD* error) {
    ::SetLastError(ERROR_SUCCESS);
    ::DWORD required = 0;
    const BOOL ok = ::SetupCopyOEMInfW(W(sourceInf), W(mediaLocation), mediaType, copyStyle,
                                       reinterpret_cast<wchar_t*>(destination), destinationSize,
                                       &required, nullptr);
    if (requiredSize) {
        *requiredSize = required;
    }
    return Result(ok, error);
}

}  // namespace zor::win32
