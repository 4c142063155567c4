// The library's exported functions (plain C linkage, undecorated).
#include "base/runstate.h"
#include "vars/variables.h"
#include "zorset.h"

extern "C" {

int32_t ZORAPI ZOR_RegisterProgressCallback(ZOR_PROGRESS_CALLBACK callback, void* context) {
    zor::RunState& run = zor::Run();
    run.ProgressCallback = callback;
    run.ProgressContext = context;
    return 1;
}

int32_t ZORAPI ZOR_DefineSetupVariable(const char* name, const char* value, int32_t overwrite) {
    return zor::DefineSetupVariable(name, value, overwrite);
}

int32_t ZORAPI ZOR_DeleteSetupVariable(const char* name) {
    return zor::DeleteSetupVariable(name);
}

}  // extern "C"
