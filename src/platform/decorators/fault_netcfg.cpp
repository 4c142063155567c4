#include "platform/decorators/fault_netcfg.h"

#include <string>

namespace zor::os {

namespace {

// The pattern text of a UTF-16 argument: ASCII kept, anything else '?'.
std::string Arg(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != u'\0'; ++text) {
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}

}  // namespace

HInf FaultSetupApi::SetupOpenInfFileW(const char16_t* fileName, DWORD style, DWORD* error) {
    if (f_.Hit("SetupOpenInfFileW", Arg(fileName), error)) {
        return nullptr;
    }
    return inner_.SetupOpenInfFileW(fileName, style, error);
}

bool FaultSetupApi::SetupFindFirstLineW(HInf inf, const char16_t* section, const char16_t* key,
                                        InfContext* context, DWORD* error) {
    if (f_.Hit("SetupFindFirstLineW", Arg(section), error)) {
        return false;
    }
    return inner_.SetupFindFirstLineW(inf, section, key, context, error);
}

bool FaultSetupApi::SetupGetStringFieldW(const InfContext* context, DWORD fieldIndex,
                                         char16_t* buffer, DWORD size, DWORD* requiredSize,
                                         DWORD* error) {
    if (f_.Hit("SetupGetStringFieldW", std::to_string(fieldIndex), error)) {
        return false;
    }
    return inner_.SetupGetStringFieldW(context, fieldIndex, buffer, size, requiredSize, error);
}

bool FaultSetupApi::SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation,
                                     DWORD mediaType, DWORD copyStyle, char16_t* destination,
                                     DWORD destinationSize, DWORD* requiredSize, DWORD* error) {
    if (f_.Hit("SetupCopyOEMInfW", Arg(sourceInf), error)) {
        return false;
    }
    return inner_.SetupCopyOEMInfW(sourceInf, mediaLocation, mediaType, copyStyle, destination,
                                   destinationSize, requiredSize, error);
}

HRESULT FaultNetCfg::CoInitialize() {
    DWORD e;
    return f_.Hit("CoInitialize", "", &e) ? static_cast<HRESULT>(e) : inner_.CoInitialize();
}

HRESULT FaultNetCfg::CreateNetCfg(NetCfgObject** netCfg) {
    DWORD e;
    if (f_.Hit("CoCreateInstance", "", &e)) {
        *netCfg = nullptr;
        return static_cast<HRESULT>(e);
    }
    return inner_.CreateNetCfg(netCfg);
}

void* FaultNetCfg::CoTaskMemAlloc(size_t size) {
    DWORD e;
    return f_.Hit("CoTaskMemAlloc", std::to_string(size), &e) ? nullptr
                                                              : inner_.CoTaskMemAlloc(size);
}

}  // namespace zor::os
