// A script read as the engine would read it for one system, every problem
// reported with its section and line: records the engine refuses, sections
// named by a list that do not exist, references to undefined variables,
// source files that are not there and two records installing one file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zor::setup {

struct Problem {
    int line;             // 1-based line of the script
    std::string section;  // the section it belongs to
    std::string text;     // UTF-8
};

struct CheckInput {
    std::string scriptPath;  // the path the engine is given (this platform's)
    std::string scriptText;  // the file's bytes, for the line numbers
    std::string sourceDir;   // where the sources are (ending in "\"), or empty
    int32_t osKind = 12;
    bool is64 = true;
    std::map<std::string, std::string> defined;  // given with --define
};

// Reads through the current platform. The run state's system, flags and
// paths are set for the reading and left so afterwards.
std::vector<Problem> CheckScript(const CheckInput& input);

}  // namespace zor::setup
