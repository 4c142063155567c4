// The engine's six exports as a setup program reaches them: linked in on
// the native build, found in ZORSet64.dll on Windows.
#pragma once

#include <string>

#include "zorset.h"

namespace zor::setup {

struct Engine {
    decltype(&ZOR_Install) Install = nullptr;
    decltype(&ZOR_Uninstall) Uninstall = nullptr;
    decltype(&ZOR_Upgrade) Upgrade = nullptr;
    decltype(&ZOR_RegisterProgressCallback) RegisterProgressCallback = nullptr;
    decltype(&ZOR_DefineSetupVariable) DefineSetupVariable = nullptr;
    decltype(&ZOR_DeleteSetupVariable) DeleteSetupVariable = nullptr;
};

// Fills every entry; false with one line in *error when the engine or one
// of its exports cannot be found. The engine stays loaded for the process.
bool LoadEngine(Engine* engine, std::string* error);

// What --version says of the engine: the version resource of ZORSet64.dll
// on Windows, the build's version where it is linked in.
std::string EngineVersion();

}  // namespace zor::setup
