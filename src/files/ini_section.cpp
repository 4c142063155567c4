// Appending a line to a section of an INI file, and estimating a section's
// size from the file's text.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/log.h"
#include "files/reboot_ops.h"
#include "platform/platform.h"

namespace zor {

namespace {

constexpr size_t kLineSize = 510;                      // "key=value" and its terminator
constexpr int kReadLineSize = 2048;                    // 2047 characters of a file line
constexpr os::DWORD kRereadSize = 32767;               // room for a section the estimate missed
constexpr os::DWORD kFirstReadSize = 1024;             // the smallest first read
constexpr os::DWORD kLargestRead = 16u * 1024 * 1024;  // a section beyond this is refused

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

int32_t GetIniSectionLength(const char* iniPath, const char* section) {
    try {
        if (iniPath == nullptr || section == nullptr) {
            return 0;
        }
        os::DWORD error = 0;
        std::unique_ptr<os::ITextReader> file = os::Files().OpenTextForRead(iniPath, &error);
        if (!file) {
            return 0;
        }
        std::string searched = Upper("[" + std::string(section) + "]");
        bool found = false;
        int32_t total = 0;
        // A file line longer than the buffer arrives in pieces, each counted
        // as a line: the estimate grows a little and still ends.
        char buffer[kReadLineSize];
        while (file->ReadLine(buffer, sizeof buffer)) {
            size_t length = std::strlen(buffer);
            while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) {
                --length;
            }
            const std::string line = Upper(std::string(buffer, length));
            const size_t p = line.find(searched);
            if (!found) {
                if (p != std::string::npos) {
                    total = static_cast<int32_t>(line.size() - p - searched.size() + 2);
                    searched = "[";
                    found = true;
                }
                continue;
            }
            if (p != std::string::npos) {
                total += static_cast<int32_t>(p);
                break;
            }
            total += static_cast<int32_t>(line.size() + 2);
        }
        return found ? total : 0;
    } catch (...) {
        LogF(1, 0, "[<GetIniSectionLength> %s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

int32_t AppendLineToIniSection(const char* key, const char* value, const char* section,
                               const char* iniPath) {
    try {
        if (key == nullptr || value == nullptr || section == nullptr || iniPath == nullptr ||
            *iniPath == '\0' || *section == '\0') {
            return 0;
        }
        os::IFileSystem& files = os::Files();
        const os::DWORD open = files.CreateFileAndClose(iniPath, os::kGenericWrite,
                                                        os::kFileShareRead, os::kOpenExisting);
        if (open != os::kErrorSuccess) {
            if (open != os::kErrorFileNotFound ||
                files.CreateFileAndClose(iniPath, os::kGenericWrite, os::kFileShareRead,
                                         os::kOpenAlways) != os::kErrorSuccess) {
                return 0;
            }
        }
        // A line cut to its buffer would name another file at the restart:
        // a line that does not fit is refused.
        char line[kLineSize];
        const int lineLength = std::snprintf(line, sizeof line, "%s=%s", key, value);
        if (lineLength < 0 || static_cast<size_t>(lineLength) >= sizeof line) {
            return 0;
        }
        os::Profile().FlushPrivateProfile(iniPath);
        // The section is always read through the profile reader, whatever
        // the estimate says: the reader accepts headers the estimate does
        // not see ("[ rename ]", a tab inside the brackets), and a section
        // written back without them would lose every other program's
        // pending lines. The estimate only sizes the first buffer.
        const int32_t estimate = GetIniSectionLength(iniPath, section);
        os::DWORD capacity = static_cast<os::DWORD>(estimate > 0 ? estimate : 0) + lineLength + 2;
        if (capacity < kFirstReadSize) {
            capacity = kFirstReadSize;
        }
        std::vector<char> buffer;
        os::DWORD content = 0;
        try {
            for (;;) {
                buffer.assign(capacity, '\0');
                os::DWORD readError = 0;
                content = os::Profile().GetPrivateProfileSectionA(section, buffer.data(), capacity,
                                                                  iniPath, &readError);
                // A read that failed is no empty section: written back, the
                // section would lose every other program's lines.
                if (content == 0 && readError != os::kErrorSuccess &&
                    readError != os::kErrorFileNotFound) {
                    return 0;
                }
                if (content < capacity - 2) {
                    break;
                }
                // Maybe cut: read again with more room.
                if (capacity >= kLargestRead) {
                    return 0;  // still cut: writing it back would lose lines
                }
                capacity = capacity < kRereadSize ? kRereadSize + lineLength + 2 : capacity * 2;
            }
            if (content + lineLength + 2 > buffer.size()) {
                buffer.resize(content + lineLength + 2, '\0');
            }
        } catch (const std::bad_alloc&) {
            return 0;
        }
        std::memcpy(buffer.data() + content, line, static_cast<size_t>(lineLength));
        buffer[content + lineLength] = '\0';
        buffer[content + lineLength + 1] = '\0';
        return os::Profile().WritePrivateProfileSectionA(section, buffer.data(), iniPath) ==
                       os::kErrorSuccess
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace zor
