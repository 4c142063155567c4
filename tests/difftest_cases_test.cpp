// The sequences in which the differential tester found the simulated
// machine answering differently from the real system, each kept with the
// answers Wine gave: both backends must give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "difftest/interp.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

// Replays stored case files, one parameterised test per ".txt" file in ZORSET_DIFFTEST_CASES. The
// file names are gathered while the tests are registered; each test then reads its own file,
// splits it at "--- expected" into operations and answers, and compares what the interpreter
// returns on a fresh machine with those answers, line by line and in order.
struct Case {
    difftest::Sequence sequence;
    std::vector<std::string> expected;
};

std::vector<std::string> CaseFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overloads do not throw: a folder that cannot be read ends the loop and leaves
    // the list empty or short.
    for (fs::directory_iterator it(fs::path(ZORSET_DIFFTEST_CASES), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".txt") {
            files.push_back(it->path().filename().string());
        }
    }
    // Directory order is unspecified; sorting keeps the test order stable.
    std::sort(files.begin(), files.end());
    return files;
}

Case ReadCase(const std::string& file) {
    std::ifstream in(fs::path(ZORSET_DIFFTEST_CASES) / file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    Case c;
    const size_t mark = text.find("--- expected");
    // Without the marker, mark is npos and the whole text is parsed as operations; expected then
    // stays empty and the test fails.
    std::vector<difftest::Sequence> sequences = difftest::ParseSequences(text.substr(0, mark));
    if (!sequences.empty()) {
        // Lines before the first "=== name" form a sequence "s" of their own, so the last one is
        // taken.
        c.sequence = sequences.back();
    }
    if (mark != std::string::npos) {
        std::stringstream rest(text.substr(mark));
        std::string line;
        std::getline(rest, line);
        while (std::getline(rest, line)) {
            // The file is read in binary, so a CRLF ending leaves its "\r" here.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                c.expected.push_back(line);
            }
        }
    }
    return c;
}

class DiffCaseTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DiffCaseTest, AnswersAsWindowsDoes) {
    const Case c = ReadCase(GetParam());
    ASSERT_FALSE(c.sequence.lines.empty());
    ASSERT_FALSE(c.expected.empty());
    std::unique_ptr<Machine> machine = MakeMachine("dc-" + c.sequence.name);
    EXPECT_EQ(difftest::Run(*machine, c.sequence), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Found, DiffCaseTest, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = fs::path(info.param).stem().string();
                             for (char& ch : name) {
                                 // Test names must be unique and allow only letters, digits and
                                 // underscores: "a-b.txt" becomes "a_b", and would clash with
                                 // "a_b.txt".
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace zor::test
