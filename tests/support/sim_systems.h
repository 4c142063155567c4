// Simulated systems the tests set a machine to.
#pragma once

#include "platform/sim/sim_machine.h"

namespace zor::test {

// Windows 10 22H2 x64 workstation as a program without a compatibility
// manifest sees it: GetVersionExA says 6.2 build 9200, RtlGetVersion the
// truth.
inline void BecomeWindows10X64(sim::SimOs& os) {
    os.major = 6;
    os.minor = 2;
    os.build = 9200;
    os.csdVersion = "";
    os.trueMajor = 10;
    os.trueMinor = 0;
    os.trueBuild = 19045;
    os.productType = os::kVerNtWorkstation;
    os.nativeArchitecture = os::kProcessorArchitectureAmd64;
}

// Windows 7 SP1 on a 32-bit processor.
inline void BecomeWindows7X86(sim::SimOs& os) {
    os.major = 6;
    os.minor = 1;
    os.build = 7601;
    os.nativeArchitecture = os::kProcessorArchitectureIntel;
}

}  // namespace zor::test
