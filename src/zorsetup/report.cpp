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
        return {kExitFailed,
                "failed: the product's install location was not found (no usable MainPath in "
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

std::vector<std::string> ErrorLines(const std::string& logPart) {
    std::vector<std::string> out;
    std::istringstream in(logPart);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The header's flag listing names flags, not errors.
        if (line.find("- ZORSETUP_") != std::string::npos && line.find('[') == std::string::npos) {
            continue;
        }
        const std::string lower = ToLower(line);
        if (lower.find("error") != std::string::npos || lower.find("fail") != std::string::npos) {
            out.push_back(Cp1252ToUtf8(line));
        }
    }
    return out;
}

std::string JsonText(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace zor::setup
