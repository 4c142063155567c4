// The custom installer module of each service that names one: service name
// to module path, for the life of the library.
#pragma once

#include <map>
#include <string>

namespace zor {

constexpr int kCustomInstallerPathSize = 261;

using CustomInstallerPathTable = std::map<std::string, std::string>;

// The process's table (created empty at load, never emptied).
CustomInstallerPathTable& CustomInstallerPaths();

}  // namespace zor
