// What an operation's end looks like to the user: the result word decoded,
// the exit code it maps to, and the error lines of this run's part of the
// log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zor::setup {

// Marks a result word the engine never wrote (an upgrade whose destination
// lookup failed returns before writing it).
constexpr int32_t kResultUnwritten = 0x7FFF0000;

struct Outcome {
    int exitCode;
    std::string summary;  // one line, UTF-8
};

// The outcome of an operation from its return value and result word.
Outcome DecodeResult(int32_t returned, int32_t result);

// The lines of a log part (Windows-1252, "\r\n" line ends) that report an
// error or a failure, converted to UTF-8.
std::vector<std::string> ErrorLines(const std::string& logPart);
// The error lines, each after the line before it when that one names the
// record (the file, the service, the key) it is about: why a run failed.
std::vector<std::string> SummaryLines(const std::string& logPart);

}  // namespace zor::setup
