// SetupAPI INF files: reading lines and fields, and copying an INF into the
// system's INF store. Texts are UTF-16.
#pragma once

#include "platform/types.h"

namespace zor::os {

// An open INF file; null stands for INVALID_HANDLE_VALUE.
using HInf = void*;

constexpr DWORD kInfStyleWin4 = 2;  // INF_STYLE_WIN4
constexpr DWORD kSpostPath = 1;     // SPOST_PATH: the source media location is a path

// SetupAPI's own error numbers.
constexpr DWORD kErrorExpectedSectionName = 0xE0000000;
constexpr DWORD kErrorBadSectionNameLine = 0xE0000001;
constexpr DWORD kErrorSectionNameTooLong = 0xE0000002;
constexpr DWORD kErrorWrongInfStyle = 0xE0000100;
constexpr DWORD kErrorSectionNotFound = 0xE0000101;
constexpr DWORD kErrorLineNotFound = 0xE0000102;

// INFCONTEXT, field for field.
struct InfContext {
    void* Inf;
    void* CurrentInf;
    UINT Section;
    UINT Line;
};

// Every operation that can fail answers true, or false with the thread's
// last error in *error (0 when the system set none).
class ISetupApi {
  public:
    virtual ~ISetupApi() = default;

    // SetupOpenInfFileW(fileName, no class, style, no error line): the
    // handle, or null.
    virtual HInf SetupOpenInfFileW(const char16_t* fileName, DWORD style, DWORD* error) = 0;
    virtual void SetupCloseInfFile(HInf inf) = 0;

    // SetupFindFirstLineW: the first line of section, or the first one
    // whose key is key (letter case ignored) when key is not null.
    virtual bool SetupFindFirstLineW(HInf inf, const char16_t* section, const char16_t* key,
                                     InfContext* context, DWORD* error) = 0;

    // SetupGetStringFieldW: field 0 is the line's key, 1 and up its values,
    // with %strings% substituted. buffer may be null (size 0) to learn the
    // size; *requiredSize (when given) receives it, terminator included.
    virtual bool SetupGetStringFieldW(const InfContext* context, DWORD fieldIndex, char16_t* buffer,
                                      DWORD size, DWORD* requiredSize, DWORD* error) = 0;

    // SetupCopyOEMInfW: copies the INF into the INF store. destination
    // (optional, destinationSize characters) receives the stored file's full
    // path, *requiredSize its size.
    virtual bool SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation,
                                  DWORD mediaType, DWORD copyStyle, char16_t* destination,
                                  DWORD destinationSize, DWORD* requiredSize, DWORD* error) = 0;
};

}  // namespace zor::os
