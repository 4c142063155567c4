/*
 * Keeps the process-wide table of setup variables and logs each attempt to change it. Defining,
 * deleting, looking up and listing all reach the same map through SetupVariables(); nothing here
 * locks it, so it must not be changed while another thread uses it. The two functions that change
 * it answer 1 or 0 and turn an exception into 0.
 */
#include "vars/variables.h"

#include "base/log.h"

namespace zor {

SetupVariableTable& SetupVariables() {
    // Built on the first call, so it is ready for whichever caller comes first.
    static SetupVariableTable table;
    return table;
}

int32_t DefineSetupVariable(const char* name, const char* value, int32_t overwrite) {
    try {
        LogF(1, 3, "<ZOR_DefineSetupVariable> Inicio Funci\xF3n");
        if (name == nullptr) {
            LogF(1, 0, "[%s: %s]", "ERROR",
                 "Par\xE1metro incorrecto. El nombre de la variable a definir es nulo");
            return 0;
        }
        if (value == nullptr) {
            LogF(1, 0, "[%s: %s]", "ERROR",
                 "Par\xE1metro incorrecto. El valor de la variable es nulo");
            return 0;
        }
        SetupVariableTable& table = SetupVariables();
        // Names are compared byte by byte: "Data" and "data" are two variables.
        auto it = table.find(name);
        // Only an overwrite of 0 protects an existing value; the call then fails and the old value
        // stays.
        if (it != table.end() && overwrite == 0) {
            LogF(1, 0, "[%s: %s%s%s]", "ERROR", "La variable ", name,
                 " ya est\xE1 definida y no se ha elegido sobreescribir");
            return 0;
        }
        if (it != table.end()) {
            it->second = value;
        } else {
            table.emplace(name, value);
        }
        LogF(1, 0, "[%s%s = %s]", "Nueva definici\xF3n: ", name, value);
        LogF(1, 3, "<ZOR_DefineSetupVariable> Fin Funci\xF3n");
        return 1;
    } catch (...) {
        LogF(1, 4, "[<ZOR_DefineSetupVariable>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

int32_t DeleteSetupVariable(const char* name) {
    try {
        LogF(1, 3, "<ZOR_DeleteSetupVariable> Inicio Funci\xF3n");
        if (name == nullptr) {
            LogF(1, 0, "[%s: %s]", "ERROR",
                 "Par\xE1metro incorrecto. El nombre de la variable a eliminar es nulo");
            return 0;
        }
        // erase returns the number of entries removed, 0 or 1 in a map, so deleting an undefined
        // name ends as a failure.
        if (SetupVariables().erase(name) > 0) {
            LogF(1, 0, "[%s'%s']", "Eliminada variable ", name);
            LogF(1, 3, "<ZOR_DeleteSetupVariable> Fin Funci\xF3n");
            return 1;
        }
        LogF(1, 0, "[%s: %s%s%s]", "ERROR", "La variable ", name,
             " no se ha podido borrar porque no existe!");
        return 0;
    } catch (...) {
        LogF(1, 4, "[<ZOR_DeleteSetupVariable>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

bool LookupSetupVariable(const std::string& name, std::string* value) {
    const SetupVariableTable& table = SetupVariables();
    auto it = table.find(name);
    if (it == table.end()) {
        return false;
    }
    // A null value asks only whether the name is defined. When it is not, the caller's string is
    // left as it was.
    if (value) {
        *value = it->second;
    }
    return true;
}

void WriteVariableListing() {
    WriteLog("Defined variables:\n", 1, 0);
    const SetupVariableTable& table = SetupVariables();
    if (table.empty()) {
        WriteLog("\tThere're no defined variables\n", 1, 0);
        return;
    }
    for (const auto& [name, value] : table) {
        LogF(0, 0, "\t%s=%s\n", name.c_str(), value.c_str());
    }
}

}  // namespace zor
