/*
 * Turns the caller's 8-bit arguments into UTF-16, hands them to the network configuration
 * functions and reduces the HRESULT that comes back to 1 or 0. An installation converts both
 * paths, reads the component id from the protocol INF and frees that id after the install; a
 * removal lowers and converts the id it is given. Failures go to ReportNetCfgError, with code 0
 * where no HRESULT exists.
 */
#include "imdriver/im_driver.h"

#include <cstring>
#include <new>
#include <vector>

#include "imdriver/im_netcfg.h"
#include "platform/platform.h"
#include "platform/text_case.h"

namespace zor {

namespace {

enum class Conversion { Ok, OutOfMemory, Failed };

// Converts an 8-bit text of the ANSI code page to UTF-16 in a zero-filled
// buffer.
Conversion ToWide(const char* text, std::vector<char16_t>& wide) {
    try {
        // The terminator is counted in. A byte of the text gives at most one UTF-16 unit, so this
        // many units hold the result.
        const size_t length = std::strlen(text) + 1;
        wide.assign(length, u'\0');
    } catch (const std::bad_alloc&) {
        return Conversion::OutOfMemory;
    }
    os::DWORD error = 0;
    // Length -1 converts the terminator too, so an empty text still counts 1 and an answer of 0
    // can only mean failure.
    const int n = os::System().MultiByteToWideChar(os::System().GetACP(), 0, text, -1, wide.data(),
                                                   static_cast<int>(wide.size()), &error);
    return n == 0 ? Conversion::Failed : Conversion::Ok;
}

}  // namespace

int IM_InstallInf(const char* protocolInf, const char* miniportInf) {
    if (protocolInf == nullptr || miniportInf == nullptr) {
        return 0;
    }
    std::vector<char16_t> protocol;
    std::vector<char16_t> miniport;
    const Conversion p = ToWide(protocolInf, protocol);
    // A failed first conversion is copied into m and the second is not tried; the protocol's check
    // below comes first, so its message is the one reported.
    const Conversion m = p == Conversion::Ok ? ToWide(miniportInf, miniport) : p;
    if (p == Conversion::OutOfMemory || m == Conversion::OutOfMemory) {
        ReportNetCfgError(0, u"IM_InstallInf: Out of memory.");
        return 0;
    }
    if (p == Conversion::Failed) {
        ReportNetCfgError(0, u"IM_InstallInf: Ansi->Widechar Protocol conversion has failed!!");
        return 0;
    }
    if (m == Conversion::Failed) {
        ReportNetCfgError(0, u"IM_InstallInf: Ansi->Widechar MP conversion has failed!!");
        return 0;
    }
    char16_t* componentId = nullptr;
    os::HRESULT code = GetInfComponentId(protocol.data(), &componentId);
    if (code != os::kSOk) {
        ReportNetCfgError(code, u"Error reading the INF file %s.", protocol.data());
        return 0;
    }
    code = InstallNetComponentFromInf(protocol.data(), miniport.data(), componentId,
                                      os::kGuidDevClassNetService);
    os::NetCfg().CoTaskMemFree(componentId);
    return code == os::kSOk || code == os::kNetCfgSReboot ? 1 : 0;
}

int IM_Uninstall(char* componentId) {
    if (componentId == nullptr) {
        return 0;
    }
    // Done before the conversion, so the engine is asked for the lowered id.
    for (char* c = componentId; *c != '\0'; ++c) {
        *c = AsciiLower(*c);
    }
    std::vector<char16_t> id;
    switch (ToWide(componentId, id)) {
        case Conversion::OutOfMemory:
            ReportNetCfgError(0, u"IM_Uninstall: Out of memory.");
            return 0;
        case Conversion::Failed:
            ReportNetCfgError(0, u"IM_Uninstall: Ansi->Widechar IM name conversion has failed!!");
            return 0;
        case Conversion::Ok:
            break;
    }
    const os::HRESULT code = UninstallNetComponent(id.data());
    // UninstallNetComponent has already reported a failure in more detail; NETCFG_S_REBOOT gets
    // its only report here.
    if (code != os::kSOk) {
        ReportNetCfgError(code, u"Error uninstalling");
    }
    return code == os::kSOk ? 1 : 0;
}

}  // namespace zor
