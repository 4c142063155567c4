/*
 * Turns the engine's progress calls into a bar redrawn in place on a terminal, plain lines
 * elsewhere, or no output when quiet. Callback gets the Progress object back from its context
 * pointer, lets Report draw the step, then hands the same step to the AfterRecord function if one
 * is set. Report has BarLine build a line of fixed width. barOpen_ says that a bar still lacks its
 * line end, so Finish, which the destructor also calls, writes it once.
 */
#include "zorsetup/progress.h"

#include <cstring>

#include "platform/text_code.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define ZOR_ISATTY _isatty
#define ZOR_FILENO _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>
#define ZOR_ISATTY isatty
#define ZOR_FILENO fileno
#endif

namespace zor::setup {

namespace {

// A line end inside a label would break the bar's single line, so trailing ones are taken off.
// Null gives an empty string.
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// The columns of the terminal an output goes to; 80 when it cannot be told.
int TerminalWidth(std::FILE* out) {
#ifdef _WIN32
    (void)out;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
#else
    winsize size{};
    if (ioctl(ZOR_FILENO(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return 80;
}

// The first count characters of a UTF-8 text.
std::string FirstCharacters(const std::string& utf8, size_t count) {
    size_t i = 0;
    for (size_t n = 0; i < utf8.size() && n < count; ++n) {
        ++i;
        // Bytes of the form 10xxxxxx continue a character, so they go with the byte before them
        // and the cut does not split it.
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) {
            ++i;
        }
    }
    return utf8.substr(0, i);
}

size_t CharacterCount(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

}  // namespace

std::string BarLine(int32_t total, int32_t done, const std::string& label, int width) {
    const int32_t shown = total <= 0 ? 0 : (done < 0 ? 0 : (done > total ? total : done));
    char counts[32];
    std::snprintf(counts, sizeof counts, " %3d/%-3d ", shown, total);
    // The last column stays free: a terminal wraps a line that fills it.
    const int room = width - 1 - static_cast<int>(std::strlen(counts));
    // With less room than 42, bar and label share it: at width 40 with counts of 9 characters,
    // room is 30 and the bar 14.
    const int barWidth = room >= 2 + 30 + 10 ? 30 : (room - 2) / 2;
    std::string line;
    if (barWidth >= 5) {
        // Multiplied in 64 bits so that large counts cannot overflow: 5 of 10 fills 5 * 30 / 10 =
        // 15.
        const int filled = total <= 0 ? 0 : static_cast<int>(int64_t{shown} * barWidth / total);
        line = "[" + std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(barWidth - filled), '.') + "]";
    }
    line += counts;
    const size_t columns = width > 1 ? static_cast<size_t>(width - 1) : 0;
    // After this cut the line has at most columns characters, so the unsigned subtraction below
    // cannot wrap.
    line = FirstCharacters(line + label, columns);
    // Blanks to the end: a shorter label leaves nothing of a longer one.
    return line + std::string(columns - CharacterCount(line), ' ');
}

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
    const std::string line = BarLine(total, done, step, TerminalWidth(out_));
    std::fprintf(out_, "\r%s", line.c_str());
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
    Progress* progress = static_cast<Progress*>(context);
    progress->Report(total, done, text);
    // Runs in every style, quiet included, since Report's early returns end just Report.
    if (progress->afterRecord_) {
        progress->afterRecord_(total, done, Cp1252ToUtf8(Trimmed(text)));
    }
}

}  // namespace zor::setup
