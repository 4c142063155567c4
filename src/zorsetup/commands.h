// The commands of zorsetup, each returning the program's exit code.
#pragma once

#include <string>
#include <vector>

namespace zor::setup {

struct Options {
    std::string machine = "machine";  // native: the machine's folder
    std::string flags;                // --flags names
    std::string flagsHex;             // --flags-hex word
    std::vector<std::string> defines;
    std::string key;  // --key; empty: the build's
    bool quiet = false;
    std::string log;  // --log FILE; empty: none
};

// kRepair is an install with the flags of a re-run (RepairFlags).
enum class Operation { kInstall, kUninstall, kUpgrade, kRepair };

// One line on stderr naming what is wrong and the usage hint; the exit code
// of a refused call.
int Refuse(const std::string& what);

// An uninstall without dest takes MainPath; one whose dest does not hold
// the product is refused unless force is set.
int RunOperation(const Options& options, Operation operation, const std::string& source,
                 const std::string& dest, const std::string& script, bool force = false);
int RunCheck(const Options& options, const std::string& script, const std::string& source,
             const std::string& dest, const std::string& osName, bool json);
int RunInit(const std::string& source, std::string name, std::string output, bool force);

class Target;
class Progress;
struct Engine;

// What one run of the engine gave.
struct RunReport {
    int32_t returned = 0;
    int32_t result = 0;
    uint32_t flags = 0;
    std::string logPath;  // empty when no log could be found
    std::string logPart;  // what this run added to the log
};

// What the options give every run of the engine, judged once per command.
struct RunArguments {
    uint32_t flags = 0;
    unsigned char key[16] = {};
    std::vector<std::pair<std::string, std::string>> defines;
};

// Runs an operation on a target: the source and the script reached first
// (false with *error set, nothing touched), then the engine called.
bool Execute(const RunArguments& arguments, const Engine& engine, Operation operation,
             const std::string& source, const std::string& dest, const std::string& script,
             Target& target, Progress& progress, RunReport* report, std::string* error);

// Parsing shared by the commands: false with *error naming what is wrong.
// The flags, the key and the defines, in that order; a relative --flags
// list is taken relative to base (the default unless given).
bool ParseRunArguments(const Options& options, RunArguments* arguments, std::string* error);
bool ParseRunArguments(const Options& options, uint32_t base, RunArguments* arguments,
                       std::string* error);
bool ParseFlags(const Options& options, uint32_t* flags, std::string* error);
bool ParseFlags(const Options& options, uint32_t base, uint32_t* flags, std::string* error);
bool ParseKey(const std::string& text, unsigned char key[16], std::string* error);
bool ParseDefines(const std::vector<std::string>& defines,
                  std::vector<std::pair<std::string, std::string>>* out, std::string* error);

}  // namespace zor::setup
