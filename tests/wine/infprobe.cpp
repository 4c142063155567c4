// Prints the version the system reports and its true version, and the
// component ids read from the x64 driver INF of the tests and from an INF
// with one models section per Windows version; the tests run copies of it
// under different Windows versions.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "imdriver/im_netcfg.h"
#include "platform/platform.h"
#include "support/driver_infs.h"

namespace {

const char kVersionsInf[] =
    "[Version]\r\nSignature = \"$Windows NT$\"\r\nClass = NetService\r\n"
    "ClassGUID = {4D36E974-E325-11CE-BFC1-08002BE10318}\r\n"
    "[Manufacturer]\r\n%M% = Std,NTamd64,NTamd64.6.2,NTamd64.10.0,NTamd64.10.0...99999\r\n"
    "[Std.NTamd64]\r\n%D% = I.ndi, seven_id\r\n"
    "[Std.NTamd64.6.2]\r\n%D% = I.ndi, eight_id\r\n"
    "[Std.NTamd64.10.0]\r\n%D% = I.ndi, ten_id\r\n"
    "[Std.NTamd64.10.0...99999]\r\n%D% = I.ndi, future_id\r\n"
    "[Strings]\r\nM = \"Kellmar\"\r\nD = \"Zorvik\"\r\n";

// Writes the INF into the temporary folder and reads its component id.
std::string ComponentId(const char* name, const char* text) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::temp_directory_path(ec) / name;
    if (ec) {
        return "no-temp";
    }
    const std::string path = file.string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::u16string wide(path.begin(), path.end());
    char16_t* id = nullptr;
    const zor::os::HRESULT code = zor::GetInfComponentId(wide.c_str(), &id);
    std::string result;
    if (code != zor::os::kSOk) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "error-%#x", static_cast<unsigned>(code));
        result = hex;
    } else {
        for (const char16_t* p = id; p && *p; ++p) {
            result.push_back(static_cast<char>(*p));
        }
    }
    if (id != nullptr) {
        zor::os::NetCfg().CoTaskMemFree(id);
    }
    std::filesystem::remove(file, ec);
    return result;
}

}  // namespace

int main() {
    zor::os::OsVersionInfoEx reported{};
    reported.dwOSVersionInfoSize = zor::os::kOsVersionInfoExSize;
    zor::os::OsVersionInfoEx truth{};
    if (!zor::os::System().GetVersionExA(reported, nullptr) ||
        !zor::os::System().RtlGetVersion(truth)) {
        std::printf("version query failed\n");
        return 1;
    }
    const std::string fixture = ComponentId("zt_probe_zorim.inf", zor::test::kX64ProtocolInf);
    const std::string versions = ComponentId("zt_probe_versions.inf", kVersionsInf);
    std::printf("true=%lu.%lu.%lu reported=%lu.%lu fixture=%s versions=%s\n",
                static_cast<unsigned long>(truth.dwMajorVersion),
                static_cast<unsigned long>(truth.dwMinorVersion),
                static_cast<unsigned long>(truth.dwBuildNumber),
                static_cast<unsigned long>(reported.dwMajorVersion),
                static_cast<unsigned long>(reported.dwMinorVersion), fixture.c_str(),
                versions.c_str());
    return 0;
}
