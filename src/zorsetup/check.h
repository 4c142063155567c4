// A script read as the engine would read it for one system, every problem
// reported with its section and line: records the engine refuses, fails on,
// skips, cuts or converts, sections it never reads, references to
// undefined variables, source files that are not there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zor::setup {

struct Problem {
    int line;             // 1-based line of the script (0: the script as a whole)
    std::string section;  // the section it belongs to
    std::string text;     // UTF-8
    bool error = true;    // the install fails; otherwise it goes on, not as written
};

struct CheckInput {
    std::string scriptPath;  // the path the engine is given (this platform's)
    std::string scriptText;  // the file's bytes, for the line numbers
    std::string sourceDir;   // where the sources are (ending in "\"), or empty
    std::string destDir;     // the installation folder; empty: one of check's own
    int32_t osKind = 12;
    bool is64 = true;
    std::map<std::string, std::string> defined;  // given with --define
    // Whether the machine the script installs on has a service of that name
    // (letter case aside), and the display names its services show (folded).
    std::function<bool(const std::string&)> machineHasService;
    std::vector<std::string> machineDisplayNames;
};

// Reads through the current platform. The run state's system, flags and
// paths are set for the reading and left so afterwards.
std::vector<Problem> CheckScript(const CheckInput& input);

// The problems as one JSON object (script, system, problems, errors,
// warnings).
std::string ProblemsJson(const std::string& script, const std::string& system,
                         const std::vector<Problem>& problems);

}  // namespace zor::setup
