#include "zorsetup/run_log.h"

#include <fstream>
#include <iostream>

#include "zorsetup/progress.h"

namespace zor::setup {

namespace {

#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

struct State {
    std::string path;
    std::string text;
    bool finished = false;
};

State& Log() {
    static State state;
    return state;
}

}  // namespace

bool RunLog::Start(const std::string& path, int argc, char** argv) {
    State& s = Log();
    s.path = path;
    // The command as given, the access key left out: a log is collected
    // and kept where a secret has no place.
    std::string command = "zorsetup:";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.compare(0, 6, "--key=") == 0) {
            command += " --key=(not logged)";
        } else if (a == "--key" && i + 1 < argc) {
            command += " --key (not logged)";
            ++i;
        } else {
            command += " " + a;
        }
    }
    s.text = command + kLineEnd;
    // Whether the file can be written, before anything runs.
    return path.empty() || std::ofstream(path, std::ios::binary | std::ios::app).good();
}

void RunLog::Note(const std::string& line) {
    Log().text += "zorsetup: " + line + kLineEnd;
}

void RunLog::Engine(const std::string& part) {
    // Lines as this system writes them.
    std::string lines;
    for (char c : Cp1252ToUtf8(part)) {
        if (c == '\r') {
            continue;
        }
        lines += c == '\n' ? std::string(kLineEnd) : std::string(1, c);
    }
    Log().text += lines;
}

int RunLog::Finish(int exitCode) {
    State& s = Log();
    if (s.path.empty() || s.finished) {
        return exitCode;
    }
    s.finished = true;
    s.text += "zorsetup: exit code " + std::to_string(exitCode) + kLineEnd;
    std::ofstream out(s.path, std::ios::binary | std::ios::trunc);
    out << s.text;
    out.close();
    if (!out) {
        // The operation's code stays what it was: the product is as it says.
        std::cerr << "zorsetup: cannot write the log " << s.path << "\n";
    }
    return exitCode;
}

}  // namespace zor::setup
