// The seam's SetupAPI calls over the real SetupAPI.
#pragma once

#include "platform/setupapi.h"

namespace zor::win32 {

using os::DWORD;

// Holds no state: the open file lives in the HInf, the place within it in the caller's InfContext.
class Win32SetupApi : public os::ISetupApi {
  public:
    // Null on failure; otherwise the caller owns the handle until SetupCloseInfFile.
    os::HInf SetupOpenInfFileW(const char16_t* fileName, DWORD style, DWORD* error) override;
    void SetupCloseInfFile(os::HInf inf) override;
    bool SetupFindFirstLineW(os::HInf inf, const char16_t* section, const char16_t* key,
                             os::InfContext* context, DWORD* error) override;
    // requiredSize and error may both be null, here and in SetupCopyOEMInfW; sizes count
    // characters, not bytes.
    bool SetupGetStringFieldW(const os::InfContext* context, DWORD fieldIndex, char16_t* buffer,
                              DWORD size, DWORD* requiredSize, DWORD* error) override;
    bool SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation, DWORD mediaType,
                          DWORD copyStyle, char16_t* destination, DWORD destinationSize,
                          DWORD* requiredSize, DWORD* error) override;
};

}  // namespace zor::win32
