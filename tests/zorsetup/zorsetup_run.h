// Running the zorsetup program from a test as a user runs it, and reading
// host folders back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace zor::test {

struct Ran {
    int code = -1;
    std::string out, err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

inline std::string ReadHost(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of a folder with its bytes (and its directories, when asked),
// to tell whether anything changed.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder,
                                                   bool directories = false) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file()) {
            files[it->path().string()] = ReadHost(it->path());
        } else if (directories && it->is_directory()) {
            files[it->path().string()] = "<directory>";
        }
    }
    return files;
}

// Runs zorsetup (with --machine when machine is not empty) and the
// arguments, its output kept in files of work: not a terminal.
inline Ran RunZorsetup(const std::filesystem::path& work, const std::filesystem::path& machine,
                       const std::vector<std::string>& args) {
    std::string cmd = Quote(ZORSETUP_EXE);
    if (!machine.empty()) {
        cmd += " --machine " + Quote(machine.string());
    }
    for (const std::string& a : args) {
        cmd += " " + Quote(a);
    }
    const std::filesystem::path out = work / "out.txt", err = work / "err.txt";
    cmd += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
    const int status = std::system(cmd.c_str());
    Ran r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadHost(out);
    r.err = ReadHost(err);
    return r;
}

// A test of the program: a scratch folder of its own (work_) that holds the
// machine's folder (machine_), gone again after the test.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { machine_ = work_ / "machine"; }

    // Runs zorsetup (with --machine unless told otherwise) and the
    // arguments; output not a terminal.
    Ran Run(const std::vector<std::string>& args, bool withMachine = true) {
        return RunZorsetup(work_, withMachine ? machine_ : std::filesystem::path(), args);
    }

    // The demo product's setup disc of a version and its script.
    static std::string Disc(const char* version) {
        return std::string(DEMO_DIR) + "/zorvik-" + version;
    }
    static std::string Script(const char* version) { return Disc(version) + "/zorvik.ini"; }

    ScratchFolder scratch_{"zt-program"};
    const std::filesystem::path& work_ = scratch_.path();
    std::filesystem::path machine_;
};

}  // namespace zor::test
