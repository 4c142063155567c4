#include "zorsetup/progress.h"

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

// Unicode of the bytes 0x80-0x9F in Windows-1252 (0 where none is assigned).
constexpr char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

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
        char32_t u = c;
        if (c >= 0x80 && c < 0xA0) {
            u = kHigh1252[c - 0x80] ? kHigh1252[c - 0x80] : u'?';
        }
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

bool Utf8ToCp1252(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : -1;
        if (more < 0 || (more > 0 && i + static_cast<size_t>(more) >= text.size())) {
            return false;
        }
        char32_t u = more == 0 ? c : more == 1 ? (c & 0x1F) : (c & 0x0F);
        for (int k = 1; k <= more; ++k) {
            const auto t = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            u = (u << 6) | (t & 0x3F);
        }
        i += static_cast<size_t>(more) + 1;
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            *out += static_cast<char>(u);
            continue;
        }
        size_t k = 0;
        while (k < 32 && (kHigh1252[k] == 0 || kHigh1252[k] != u)) {
            ++k;
        }
        if (k == 32) {
            return false;
        }
        *out += static_cast<char>(0x80 + k);
    }
    return true;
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
