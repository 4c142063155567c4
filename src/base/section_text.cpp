#include "base/section_text.h"

#include <atomic>
#include <cstring>

#include "base/kept_script.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/platform.h"

namespace zor {

int32_t CopyCharRange(const char* source, char* destination, int32_t from, int32_t to,
                      size_t destinationSize) {
    if (source == nullptr || destination == nullptr || *source == '\0' || to < from || from < 0 ||
        destinationSize == 0) {
        return 0;
    }
    const size_t length = std::strlen(source);
    size_t n = 0;
    if (static_cast<size_t>(from) < length) {
        const size_t last = static_cast<size_t>(to) < length ? static_cast<size_t>(to) : length - 1;
        n = last - static_cast<size_t>(from) + 1;
        if (n > destinationSize - 1) {
            n = destinationSize - 1;
        }
        std::memcpy(destination, source + from, n);
    }
    destination[n] = '\0';
    return 1;
}

void CopyField(char* field, size_t width, std::string_view text) {
    if (field == nullptr || width == 0) {
        return;
    }
    const size_t n = text.size() < width - 1 ? text.size() : width - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

int32_t CheckSectionArguments(const char* text, int32_t length, const void* records,
                              const int32_t* count) {
    if (length == 0) {
        return 0;
    }
    if (text == nullptr || records == nullptr || count == nullptr || length < 0 || *count < 0 ||
        text[length - 1] != '\0') {
        return -1;  // a section text ends with the terminator of its last line
    }
    return 1;
}

size_t SoleEquals(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || line.find('=', eq + 1) != std::string_view::npos) {
        return std::string_view::npos;
    }
    return eq;
}

void CopyLineRange(const SectionLine& line, int32_t from, int32_t to, char* field, size_t width) {
    if (field == nullptr || width == 0) {
        return;
    }
    field[0] = '\0';
    // The line's terminator ends what CopyCharRange reads of it.
    CopyCharRange(line.text, field, from, to < line.size ? to : line.size - 1, width);
}

int32_t TruncateSectionAtComment(char* text, int32_t* length) {
    if (text == nullptr || length == nullptr) {
        return 0;
    }
    if (!Is9xFamily(Run().OsKind)) {
        return 1;
    }
    if (*length <= 0) {
        return 1;
    }
    if (text[0] == ';') {
        *length = 0;
        return 1;
    }
    for (int32_t i = 0; i < *length - 1; ++i) {
        if (text[i] == '\0' && text[i + 1] == ';') {
            text[i + 1] = '\0';
            *length = i + 1;
            break;
        }
    }
    return 1;
}

int32_t ParseNameValueList(const char* text, int32_t length, NameValueEntry* entries,
                           int32_t* count, int32_t capacity) {
    const int32_t checked = CheckSectionArguments(text, length, entries, count);
    if (checked <= 0) {
        return checked;
    }
    int32_t equals = 0;
    int32_t lines = 0;
    for (int32_t i = 0; i < length; ++i) {
        equals += text[i] == '=';
        lines += text[i] == '\0';
    }
    // Lists of any other shape are refused whole, as are lists that would
    // not fit the entries the caller has.
    if (equals != lines || lines > capacity - *count) {
        return -1;
    }
    // The k-th "=" of the text ends the name of entry k, the l-th line the
    // value of entry l.
    int32_t names = 0;
    int32_t values = 0;
    ForEachSectionLine(text, length, [&](const SectionLine& line) {
        int32_t start = 0;
        for (int32_t i = 0; i < line.size; ++i) {
            if (line.text[i] == '=') {
                NameValueEntry& e = entries[*count + names++];
                CopyLineRange(line, start, i - 1, e.name, sizeof e.name);
                start = i + 1;
            }
        }
        NameValueEntry& e = entries[*count + values++];
        CopyLineRange(line, start, line.size - 1, e.value, sizeof e.value);
        return true;
    });
    *count += lines;
    return lines;
}

int32_t CountNamedEntries(const char* text, int32_t length, std::string_view name) {
    int32_t n = 0;
    int32_t lineStart = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '\0') {
            lineStart = i + 1;
        } else if (text[i] == '=' && !name.empty() &&
                   std::string_view(text + lineStart, i - lineStart) == name) {
            ++n;
        }
    }
    return n;
}

namespace {

constexpr os::DWORD kFirstReadSize = 1024;

// One buffer for the process, taken by one read at a time (another thread's
// read, or one made while it is held, uses a buffer of its own).
struct SharedSectionBuffer {
    std::vector<char> text;
    std::atomic<bool> held{false};
};

SharedSectionBuffer& Shared() {
    static SharedSectionBuffer buffer;
    return buffer;
}

}  // namespace

SectionBuffer::SectionBuffer() : text_(&own_), shared_(false) {
    SharedSectionBuffer& b = Shared();
    if (!b.held.exchange(true, std::memory_order_acquire)) {
        text_ = &b.text;
        shared_ = true;
    }
}

SectionBuffer::~SectionBuffer() {
    if (shared_) {
        SharedSectionBuffer& b = Shared();
        if (b.text.capacity() > kFirstReadSize) {
            std::vector<char>().swap(b.text);
        }
        b.held.store(false, std::memory_order_release);
    }
}

int32_t ReadWholeSection(const char* iniPath, const char* section, std::vector<char>* text) {
    constexpr os::DWORD kLargestSection = 1u << 30;
    os::DWORD size = kFirstReadSize;
    for (;;) {
        if (text->capacity() < size) {
            // The smaller buffer goes before the larger one is taken.
            std::vector<char>().swap(*text);
        }
        // Only what the read answers is read back (n bytes and the NUL
        // after them), so the bytes behind it need no clearing.
        text->resize(size);
        const os::DWORD n = ReadScriptSection(iniPath, section, text->data(), size);
        if (n < size - 2) {
            return static_cast<int32_t>(n);
        }
        if (size >= kLargestSection) {
            return -1;
        }
        size *= 2;  // maybe cut: read again with room to spare
    }
}

}  // namespace zor
