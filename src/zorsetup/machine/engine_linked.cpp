// The native build: the engine is linked into the program.
#include "zorsetup/engine.h"

namespace zor::setup {

bool LoadEngine(Engine* engine, std::string*) {
    engine->Install = &ZOR_Install;
    engine->Uninstall = &ZOR_Uninstall;
    engine->Upgrade = &ZOR_Upgrade;
    engine->RegisterProgressCallback = &ZOR_RegisterProgressCallback;
    engine->DefineSetupVariable = &ZOR_DefineSetupVariable;
    engine->DeleteSetupVariable = &ZOR_DeleteSetupVariable;
    return true;
}

std::string EngineVersion() {
    return std::string(ZORSET_VERSION) + " (linked into this native build)";
}

}  // namespace zor::setup
