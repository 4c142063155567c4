// One service section of the installation script.
#pragma once

#include <cstdint>

namespace zor {

enum StartOrderPositionValue : uint32_t { StartJustAfter = 1, StartJustBefore = 2 };

struct ServiceData {
    uint32_t Start;
    uint32_t ErrorControl;
    uint32_t Type;
    char DependOnService[100];  // one name, its terminator and one more zero byte
    char Group[100];
    char DependOnGroup[100];  // held like DependOnService
    char DisplayName[255];
    char ObjectName[100];
    char SrvName[100];  // from the section name
    char ImagePath[261];
    bool StartOrderEnabled;
    uint32_t StartOrderPosition;  // StartJustAfter or StartJustBefore
    char StartOrderService[100];
    uint32_t UseCustomInstaller;
    char CustomInstallerPath[261];
};

}  // namespace zor
