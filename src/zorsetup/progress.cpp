#include "zorsetup/progress.h"

#include "platform/text_code.h"

#ifdef _WIN32
#include <io.h>
#define ZOR_ISATTY _isatty
#define ZOR_FILENO _fileno
#else
#include <unistd.h>
#define ZOR_ISATTY isatty
#define ZOR_FILENO fileno
#endif

namespace zor::setup {

namespace {

std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // A terminal shows "?" for the bytes the code page leaves unassigned.
        AppendUtf8(&out, Cp1252Unassigned(c) ? u'?' : Cp1252Char(c));
    }
    return out;
}

Progress::Style Progress::StyleFor(std::FILE* out, bool quiet) {
    if (quiet) {
        return Style::kQuiet;
    }
    return ZOR_ISATTY(ZOR_FILENO(out)) ? Style::kBar : Style::kLines;
}

void Progress::Report(int32_t total, int32_t done, const char* text) {
    const std::string step = Cp1252ToUtf8(Trimmed(text));
    if (style_ == Style::kQuiet) {
        return;
    }
    if (style_ == Style::kLines) {
        std::fprintf(out_, "progress %d/%d %s\n", done, total, step.c_str());
        std::fflush(out_);
        return;
    }
    const int32_t shown = total <= 0 ? 0 : (done < 0 ? 0 : (done > total ? total : done));
    constexpr int kWidth = 30;
    const int filled = total <= 0 ? 0 : static_cast<int>(int64_t{shown} * kWidth / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::string label = step.substr(0, 40);
    std::fprintf(out_, "\r[%s] %3d/%-3d %-40s", bar.c_str(), shown, total, label.c_str());
    std::fflush(out_);
    barOpen_ = true;
}

void Progress::Finish() {
    if (barOpen_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        barOpen_ = false;
    }
}

void ZORAPI Progress::Callback(int32_t total, int32_t done, const char* text, void* context) {
    static_cast<Progress*>(context)->Report(total, done, text);
}

}  // namespace zor::setup
