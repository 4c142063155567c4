// The differential tester's driver: runs the sequences of a file (or of
// standard input) each on a fresh machine of this build and prints the
// answers, one line per operation, each sequence after a line "=== name".
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>

#include "difftest/interp.h"

int main(int argc, char** argv) {
    std::stringstream text;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 2;
        }
        text << in.rdbuf();
    } else {
        text << std::cin.rdbuf();
    }
    for (const zor::difftest::Sequence& sequence : zor::difftest::ParseSequences(text.str())) {
        std::unique_ptr<zor::test::Machine> machine = zor::test::MakeMachine("dt-" + sequence.name);
        std::string out = "=== " + sequence.name + "\n";
        // DIFFTEST_TRACE=1: each operation goes to standard error before it runs.
        std::function<void(const std::string&)> trace;
        if (std::getenv("DIFFTEST_TRACE") != nullptr) {
            trace = [&sequence](const std::string& line) {
                std::fprintf(stderr, "%s: %s\n", sequence.name.c_str(), line.c_str());
                std::fflush(stderr);
            };
        }
        for (const std::string& answer : zor::difftest::Run(*machine, sequence, trace)) {
            out += answer + "\n";
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
