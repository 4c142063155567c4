// Whole logs of operation runs, as the tests compare them: line ends
// unified, times and dates masked, one entry per line.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zor::test {

// The log text with "\r\n" as "\n", "[hh:mm:ss:mmm]" as "[TIME]" and the
// header's "dd/mm/yyyy" as "DATE".
inline std::string NormalizeLog(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue;
        }
        text += raw[i];
    }
    static const std::regex date(R"(\t\t\d\d/\d\d/\d\d\d\d\n)");
    return std::regex_replace(MaskTimes(text), date, "\t\tDATE\n");
}

// The normalized log split at its line ends.
inline std::vector<std::string> LogLines(const std::string& raw) {
    std::vector<std::string> lines;
    const std::string text = NormalizeLog(raw);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// A timestamped text of a level as it starts its line: "[TIME] ", the
// level's tabs and marker, the text.
inline std::string At(int level, const std::string& text) {
    std::string prefix(static_cast<size_t>(level), '\t');
    if (level > 0) {
        prefix += level == 1 ? "+" : level == 2 ? "*" : level == 3 ? "-" : "\xB7";
    }
    return "[TIME] " + prefix + text;
}

// Compares two logs line by line, naming the first lines that differ.
inline void ExpectSameLines(const std::vector<std::string>& actual,
                            const std::vector<std::string>& expected) {
    const size_t n = actual.size() < expected.size() ? actual.size() : expected.size();
    int reported = 0;
    for (size_t i = 0; i < n && reported < 5; ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "log line " << i + 1 << "\n  actual:   " << actual[i]
                          << "\n  expected: " << expected[i];
            ++reported;
        }
    }
    EXPECT_EQ(actual.size(), expected.size()) << "number of log lines";
}

}  // namespace zor::test
