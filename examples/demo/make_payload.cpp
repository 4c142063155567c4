// Makes the demo product's two setup discs: zorvik-1.0 and zorvik-1.1, each
// a folder with the payload and the installation script. The programs and
// libraries are small PE images with version resources (1.0.0.10 and
// 1.1.0.20); the files carry fixed times, so that the copy rules decide
// the same way on every build: what 1.1 changed is dated later, what it
// kept has the time it had in 1.0.
//
//   make_payload SCRIPT OUTDIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/sim/sim_host_time.h"
#include "support/pe_fixture.h"

namespace fs = std::filesystem;

namespace {

// Seconds since 1970-01-01 UTC of a day at 09:00.
int64_t At(int year, unsigned month, unsigned day) {
    const int64_t y = year - (month <= 2);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (era * 146097 + static_cast<int64_t>(doe) - 719468) * 86400 + 9 * 3600;
}

bool Write(const fs::path& file, const std::string& bytes, int64_t unixSeconds) {
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return false;
        }
    }
    // FILETIME of the moment: 100 ns units since 1601.
    const uint64_t filetime = static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
    std::error_code ec;
    fs::last_write_time(file, zor::sim::HostFromFileTime(zor::os::MakeFileTime(filetime)), ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_payload SCRIPT OUTDIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream script;
    script << in.rdbuf();
    if (!in) {
        std::cerr << "make_payload: cannot read " << argv[1] << "\n";
        return 1;
    }
    const fs::path out = argv[2];
    const int64_t released = At(2026, 1, 5);  // 1.0
    const int64_t updated = At(2026, 3, 2);   // 1.1
    const char* programs[] = {"ZorAgent.exe",    "ZorCore.dll",    "x64/ZorHook.dll",
                              "x86/ZorHook.dll", "ZorReports.exe", "ZorNetmon.dll",
                              "ZorConsole.exe"};
    bool ok = true;
    for (int v = 0; v < 2; ++v) {
        const fs::path disc = out / (v == 0 ? "zorvik-1.0" : "zorvik-1.1");
        const int64_t when = v == 0 ? released : updated;
        for (const char* name : programs) {
            ok = ok && Write(disc / name,
                             v == 0 ? zor::test::MakeVersionedPe(1, 0, 0, 10)
                                    : zor::test::MakeVersionedPe(1, 1, 0, 20),
                             when);
        }
        ok = ok && Write(disc / "Readme.txt",
                         v == 0 ? "Zorvik 1.0\r\n" : "Zorvik 1.1: faster reports.\r\n", when);
        // Unchanged in 1.1: the same bytes and the same time.
        ok = ok && Write(disc / "netmon.cfg", "[netmon]\r\ninterval=60\r\n", released);
        ok = ok && Write(disc / "Reports/report.tpl", "<report>$TITLE</report>\r\n", released);
        ok = ok && Write(disc / "zorvik.ini", script.str(), released);
    }
    if (!ok) {
        std::cerr << "make_payload: cannot write below " << out.string() << "\n";
        return 1;
    }
    return 0;
}
