#include "zorsetup/report.h"

#include <cstdio>
#include <sstream>

#include "base/errors.h"
#include "platform/text_case.h"
#include "zorset.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/progress.h"

namespace zor::setup {

namespace {

// Codes that say the call itself was refused: its key or its arguments.
bool IsRefusal(int32_t code) {
    return code == ZOR_ERROR_ACCESS_NOT_ALLOWED || code == ZOR_ERROR_INCORRECT_PARAMS ||
           code == ZOR_ERROR_ACCESS_SOURCE_PATH || code == ZOR_ERROR_ACCESS_INI_FILE;
}

}  // namespace

Outcome DecodeResult(int32_t returned, int32_t result) {
    if (result == kResultUnwritten) {
        // An upgrade of a product the machine does not have: not installed.
        return {
            kExitNotInstalled,
            "not installed: the product's install location was not found (no usable MainPath in "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik); give --dest"};
    }
    if (result < 0) {
        // A restart bit or-ed into an error code turns an even code into
        // the odd one above it; the code is the word without that bit when
        // that gives a known code.
        int32_t code = result;
        char text[1024];
        if (!ErrorCodeToText(code, text) && (code & NeedReboot) &&
            ErrorCodeToText(code & ~NeedReboot, text)) {
            code &= ~NeedReboot;
        }
        ErrorCodeToText(code, text);
        std::ostringstream line;
        line << (IsRefusal(code) ? "refused" : "failed") << ": error " << code << " ("
             << Cp1252ToUtf8(text) << ")";
        return {IsRefusal(code) ? kExitRefused : kExitFailed, line.str()};
    }
    if (returned == 0) {
        return {kExitFailed, "failed: the engine returned 0 with result " + std::to_string(result)};
    }
    if (result & NeedReboot) {
        return {kExitRestartNeeded, "success; restart the machine to finish"};
    }
    if (result & NoEntries) {
        return {kExitSuccess, "nothing done: the script has no entries for this system"};
    }
    return {kExitSuccess, "success"};
}

namespace {

// The lines of a log part without their line ends.
std::vector<std::string> LogLines(const std::string& logPart) {
    std::vector<std::string> out;
    std::istringstream in(logPart);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A line that reports an error or a failure: the word "error" (not a part
// of a name such as ErrorControl), "fail", "couldn't", "already exists",
// letter case ignored. The header's flag listing names flags, not errors.
bool IsErrorLine(const std::string& line) {
    if (line.find("- ZORSETUP_") != std::string::npos && line.find('[') == std::string::npos) {
        return false;
    }
    const std::string lower = ToLower(line);
    for (size_t at = lower.find("error"); at != std::string::npos;
         at = lower.find("error", at + 1)) {
        if ((at == 0 || !IsLetter(lower[at - 1])) &&
            (at + 5 >= lower.size() || !IsLetter(lower[at + 5]))) {
            return true;
        }
    }
    return lower.find("fail") != std::string::npos ||
           lower.find("couldn\xB4t") != std::string::npos ||
           lower.find("already exists") != std::string::npos;
}

// A line that names the record being worked on: its file, service, key or
// value.
bool NamesRecord(const std::string& line) {
    const std::string lower = ToLower(line);
    for (const char* mark :
         {"source=", "src:", "dest=", "srvname=", "service:", "key:", "field:", "file:"}) {
        if (lower.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> ErrorLines(const std::string& logPart) {
    std::vector<std::string> out;
    for (const std::string& line : LogLines(logPart)) {
        if (IsErrorLine(line)) {
            out.push_back(Cp1252ToUtf8(line));
        }
    }
    return out;
}

std::vector<std::string> SummaryLines(const std::string& logPart) {
    std::vector<std::string> out;
    const std::vector<std::string> lines = LogLines(logPart);
    size_t shownUpTo = 0;  // lines before this one are shown already
    std::string previous;
    size_t previousAt = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) {
            continue;
        }
        if (IsErrorLine(line)) {
            if (!previous.empty() && previousAt >= shownUpTo && !IsErrorLine(previous) &&
                NamesRecord(previous)) {
                out.push_back(Cp1252ToUtf8(previous));
            }
            out.push_back(Cp1252ToUtf8(line));
            shownUpTo = i + 1;
        }
        previous = line;
        previousAt = i;
    }
    return out;
}

}  // namespace zor::setup
