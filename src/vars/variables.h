// The setup variables: caller-defined names and values for %name%
// references of the script. Process-wide, ordered by name as byte strings.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zor {

using SetupVariableTable = std::map<std::string, std::string>;

// The process's table (created empty at load).
SetupVariableTable& SetupVariables();

int32_t DefineSetupVariable(const char* name, const char* value, int32_t overwrite);
int32_t DeleteSetupVariable(const char* name);

// Exact, case-sensitive lookup; false when not defined.
bool LookupSetupVariable(const std::string& name, std::string* value);

// "Defined variables:\n" and the variables for the log header.
void WriteVariableListing();

}  // namespace zor
