// The six exports as this test program links them.
#pragma once

#include "support/scenario.h"

namespace zor::test {

inline ZorExports LinkedExports() {
    ZorExports e;
    e.install = &ZOR_Install;
    e.uninstall = &ZOR_Uninstall;
    e.upgrade = &ZOR_Upgrade;
    e.registerProgress = &ZOR_RegisterProgressCallback;
    e.defineVariable = &ZOR_DefineSetupVariable;
    e.deleteVariable = &ZOR_DeleteSetupVariable;
    return e;
}

}  // namespace zor::test
