#include "imdriver/im_driver.h"

namespace zor {

// Provisional: the engine binding follows; until then both report failure.
int IM_InstallInf(const char*, const char*) {
    return 0;
}

int IM_Uninstall(char*) {
    return 0;
}

}  // namespace zor
