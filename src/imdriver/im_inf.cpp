#include <string>
#include <vector>

#include "imdriver/im_netcfg.h"
#include "platform/inf_models.h"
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

// The decorations of the manufacturer line: its fields 2 and on, up to the
// first that cannot be read.
os::HRESULT ReadDecorations(const os::InfContext& manufacturer,
                            std::vector<std::u16string>* decorations) {
    for (os::DWORD field = 2;; ++field) {
        char16_t* text = nullptr;
        const os::HRESULT code = ReadField(manufacturer, field, &text);
        if (code == os::HresultFromWin32(os::kErrorNotEnoughMemory)) {
            return code;
        }
        if (code != os::kSOk) {
            return os::kSOk;
        }
        decorations->emplace_back(text);
        os::NetCfg().CoTaskMemFree(text);
    }
}

// Field 2 of the first line of the models section. The undecorated section
// counts when it has a first line; otherwise the section of the decoration
// that suits this machine (its architecture and true version), as the system
// chooses one. Without one the undecorated section's failure stands.
os::HRESULT ReadModelsFirstId(os::HInf inf, const os::InfContext& manufacturer,
                              const char16_t* models, char16_t** componentId) {
    os::InfContext line{};
    os::DWORD error = 0;
    if (os::SetupApi().SetupFindFirstLineW(inf, models, nullptr, &line, &error)) {
        return ReadField(line, 2, componentId);
    }
    const os::HRESULT undecorated = LastErrorAsHresult(error);
    std::vector<std::u16string> decorations;
    if (const os::HRESULT code = ReadDecorations(manufacturer, &decorations); code != os::kSOk) {
        return code;
    }
    const int chosen = os::ChooseModelsDecoration(decorations, os::ReadInfTarget(os::System()));
    if (chosen < 0) {
        return undecorated;
    }
    const std::u16string section = std::u16string(models) + u"." + decorations[chosen];
    return GetInfLineField(inf, section.c_str(), nullptr, 2, componentId);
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
    os::InfContext manufacturer{};
    char16_t* models = nullptr;
    os::HRESULT code = os::kSOk;
    if (!os::SetupApi().SetupFindFirstLineW(inf, u"Manufacturer", nullptr, &manufacturer, &error)) {
        code = LastErrorAsHresult(error);
    } else {
        code = ReadField(manufacturer, 1, &models);
    }
    if (code == os::kSOk) {
        code = ReadModelsFirstId(inf, manufacturer, models, componentId);
        os::NetCfg().CoTaskMemFree(models);
    }
    os::SetupApi().SetupCloseInfFile(inf);
    return code;
}

}  // namespace zor
