/*
 * Holds one function-local table, built on first call and shared afterwards.
 */
#include "services/custom_installer_paths.h"

namespace zor {

CustomInstallerPathTable& CustomInstallerPaths() {
    static CustomInstallerPathTable table;
    return table;
}

}  // namespace zor
