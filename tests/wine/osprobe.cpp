// Prints what platform detection makes of the system it runs on; the tests
// run copies of it under different Windows versions.
#include <cstdio>

#include "base/osdetect.h"

int main() {
    uint32_t major = 0, minor = 0;
    uint8_t is64 = 0;
    const int32_t kind = zor::DetectOsKind(&major, &minor, &is64);
    char version[zor::kOsNameSize] = "", platform[zor::kOsNameSize] = "",
         architecture[zor::kOsNameSize] = "";
    zor::GetOsNames(kind, version, platform, architecture);
    std::printf("kind=%d major=%u minor=%u is64=%u names=%s/%s/%s\n", static_cast<int>(kind), major,
                minor, static_cast<unsigned>(is64), version, platform, architecture);
    return 0;
}
