/*
 * Builds one bounded UTF-16 message in a local buffer and hands it to the debugger in a single
 * call. A nonzero code goes in front as hex and brings the system's text of that code behind the
 * formatted part, while code 0 sends the formatted text alone. A small separate conversion turns a
 * Win32 error number into an HRESULT that suits this report.
 */
#include <cstdarg>
#include <string>

#include "imdriver/im_netcfg.h"
#include "platform/platform.h"

namespace zor {

namespace {

// The message buffer holds 400 UTF-16 characters with its terminator; a
// longer message keeps its first 399 characters.
constexpr size_t kReportBufferChars = 400;

class ReportBuffer {
  public:
    void Append(const char16_t* text) {
        for (; text != nullptr && *text != u'\0'; ++text) {
            Append(*text);
        }
    }
    void Append(char16_t c) {
        // The +1 reserves the terminator's place: with 398 characters stored one more fits, with
        // 399 it is dropped silently.
        if (text_.size() + 1 < kReportBufferChars) {
            text_.push_back(c);
        }
    }
    void Append(const std::u16string& text) { Append(text.c_str()); }
    const char16_t* c_str() const { return text_.c_str(); }

  private:
    std::u16string text_;
};

// "%#lx" of the code.
std::u16string HexCode(os::HRESULT code) {
    static const char16_t digits[] = u"0123456789abcdef";
    // Unsigned, so that the shift brings in zeros and the loop ends for negative codes such as
    // 0x80004005.
    uint32_t v = static_cast<uint32_t>(code);
    std::u16string out;
    do {
        out.insert(out.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    return u"0x" + out;
}

}  // namespace

void ReportNetCfgError(os::HRESULT code, const char16_t* format, ...) {
    ReportBuffer message;
    if (code != 0) {
        message.Append(u"Error ");
        message.Append(HexCode(code));
        message.Append(u": ");
    }
    va_list args;
    va_start(args, format);
    for (const char16_t* p = format; p != nullptr && *p != u'\0'; ++p) {
        // Only %s consumes an argument; %d, for instance, is copied as text and leaves the
        // argument list where it was.
        if (p[0] == u'%' && p[1] == u's') {
            const char16_t* argument = va_arg(args, const char16_t*);
            message.Append(argument != nullptr ? argument : u"(null)");
            ++p;
        } else if (p[0] == u'%' && p[1] == u'%') {
            message.Append(u'%');
            ++p;
        } else {
            message.Append(*p);
        }
    }
    va_end(args);
    if (code != 0) {
        const std::u16string cause = os::System().FormatSystemMessageW(
            static_cast<os::DWORD>(code), os::kLangNeutralSublangDefault);
        if (!cause.empty()) {
            message.Append(u"\n\nPossible cause:\n\n");
            message.Append(cause);
        }
    }
    os::Debug().OutputDebugStringW(message.c_str());
}

os::HRESULT LastErrorAsHresult(os::DWORD error) {
    return error == 0 ? os::kEFail : os::HresultFromWin32(error);
}

}  // namespace zor
