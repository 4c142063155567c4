// The library's exported functions (plain C linkage, undecorated).
#include <cstring>

#include "api/driver.h"
#include "base/runstate.h"
#include "registry/registry_keys.h"
#include "vars/variables.h"
#include "zorset.h"

namespace {

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kMainPathSize = 255;

// The product's installation directory as the registry holds it: the value
// "MainPath", used only when it is a string that was read whole.
bool LookUpMainPath(char (&path)[kMainPathSize]) {
    uint32_t size = kMainPathSize;
    uint32_t type = 0;
    if (!zor::ReadRegValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik", "MainPath",
                           reinterpret_cast<uint8_t*>(path), &size, &type)) {
        return false;
    }
    if (type != kRegSz || size == 0 || size >= kMainPathSize) {
        return false;
    }
    path[size] = '\0';
    // A string that ends before the reported size is the path when only
    // NULs pad it (as some writers store it); a NUL followed by other bytes
    // was not read as stored.
    const size_t length = std::strlen(path);
    if (length == 0) {
        return false;
    }
    for (size_t i = length; i < size; ++i) {
        if (path[i] != '\0') {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

int32_t ZORAPI ZOR_Install(const char* sourcePath, const char* destPath, const char* iniFilePath,
                           uint32_t dwFlag, int32_t* result, const void* accessKey) {
    return zor::InstallUninstallUpgrade(sourcePath, destPath, iniFilePath, dwFlag, result,
                                        zor::kModeInstall, accessKey);
}

int32_t ZORAPI ZOR_Uninstall(const char* iniFilePath, const char* destPath, uint32_t dwFlag,
                             int32_t* result, const void* accessKey) {
    return zor::InstallUninstallUpgrade(nullptr, destPath, iniFilePath, dwFlag, result,
                                        zor::kModeUninstall, accessKey);
}

int32_t ZORAPI ZOR_Upgrade(const char* sourcePath, const char* destPath, const char* iniFilePath,
                           uint32_t dwFlag, int32_t* result, const void* accessKey) {
    char mainPath[kMainPathSize] = "";
    if (destPath == nullptr) {
        if (!LookUpMainPath(mainPath)) {
            return 0;
        }
        destPath = mainPath;
    }
    return zor::InstallUninstallUpgrade(sourcePath, destPath, iniFilePath, dwFlag, result,
                                        zor::kModeUpgrade, accessKey);
}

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
