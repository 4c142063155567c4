#include "imdriver/im_netcfg.h"
#include "platform/platform.h"

namespace zor {

namespace {

// Reads one field of the line at context into a buffer of the COM task
// allocator.
os::HRESULT ReadField(const os::InfContext& context, os::DWORD field, char16_t** text) {
    os::DWORD size = 0;
    os::DWORD error = 0;
    if (!os::SetupApi().SetupGetStringFieldW(&context, field, nullptr, 0, &size, &error)) {
        return LastErrorAsHresult(error);
    }
    auto* buffer = static_cast<char16_t*>(os::NetCfg().CoTaskMemAlloc(size * sizeof(char16_t)));
    if (buffer == nullptr) {
        return os::HresultFromWin32(os::kErrorNotEnoughMemory);
    }
    if (!os::SetupApi().SetupGetStringFieldW(&context, field, buffer, size, nullptr, &error)) {
        os::NetCfg().CoTaskMemFree(buffer);
        return LastErrorAsHresult(error);
    }
    *text = buffer;
    return os::kSOk;
}

}  // namespace

os::HRESULT GetInfLineField(os::HInf inf, const char16_t* section, const char16_t* key,
                            os::DWORD field, char16_t** text) {
    *text = nullptr;
    os::InfContext context{};
    os::DWORD error = 0;
    if (!os::SetupApi().SetupFindFirstLineW(inf, section, key, &context, &error)) {
        return LastErrorAsHresult(error);
    }
    return ReadField(context, field, text);
}

os::HRESULT GetInfComponentId(const char16_t* infPath, char16_t** componentId) {
    *componentId = nullptr;
    os::DWORD error = 0;
    os::HInf inf = os::SetupApi().SetupOpenInfFileW(infPath, os::kInfStyleWin4, &error);
    if (inf == nullptr) {
        return LastErrorAsHresult(error);
    }
    char16_t* models = nullptr;
    os::HRESULT code = GetInfLineField(inf, u"Manufacturer", nullptr, 1, &models);
    if (code == os::kSOk) {
        code = GetInfLineField(inf, models, nullptr, 2, componentId);
        os::NetCfg().CoTaskMemFree(models);
    }
    os::SetupApi().SetupCloseInfFile(inf);
    return code;
}

}  // namespace zor
