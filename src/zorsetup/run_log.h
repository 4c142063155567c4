// --log FILE: what one run of the program did, for the tool that collects
// it: the command, this run's part of the engine's log (as UTF-8), and the
// program's own lines (refusals, the result, the exit code). The file is
// written when the program ends, also when the engine made no log.
#pragma once

#include <string>

namespace zor::setup {

class RunLog {
  public:
    // Starts the log of this process's run (path empty: none is kept);
    // false when the file cannot be written.
    static bool Start(const std::string& path, int argc, char** argv);
    // One line of the program's own (UTF-8).
    static void Note(const std::string& line);
    // This run's part of the engine's log (Windows-1252).
    static void Engine(const std::string& part);
    // Writes the file with the exit code as its last line (a file that
    // cannot be written is said on stderr); gives the code back.
    static int Finish(int exitCode);
};

}  // namespace zor::setup
