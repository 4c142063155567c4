#include "registry/key_parser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/section_text.h"
#include "vars/expand.h"

namespace zor {

namespace {

constexpr size_t kExpandedTextSize = 255;  // expanded texts are cut to 254 characters

// The text of a field after expansion of a leading %name% reference (also
// inside a leading pair of double quotes). False when the reference does not
// expand or the quotes are malformed.
bool ExpandFieldText(const std::string& text, std::string* out) {
    char directory[kExpandBufferSize] = "";
    char fileName[kExpandBufferSize] = "";
    char buffer[kExpandedTextSize];
    if (text.size() >= 2 && text[0] == '"' && text[1] == '%') {
        const size_t close = text.find('"', 2);
        if (close == std::string::npos || close == 2) {
            return false;
        }
        const std::string quoted = text.substr(1, close - 1);
        if (!ExpandScriptPath(quoted.c_str(), directory, fileName)) {
            return false;
        }
        const std::string tail = text.substr(close + 1);
        if (tail.size() >= 2) {
            std::snprintf(buffer, sizeof buffer, "\"%s%s\"%s", directory, fileName, tail.c_str());
        } else {
            std::snprintf(buffer, sizeof buffer, "\"%s%s\"", directory, fileName);
        }
        *out = buffer;
        return true;
    }
    if (!text.empty() && text[0] == '%') {
        if (!ExpandScriptPath(text.c_str(), directory, fileName)) {
            return false;
        }
        std::snprintf(buffer, sizeof buffer, "%s%s", directory, fileName);
        *out = buffer;
        return true;
    }
    *out = text;
    return true;
}

}  // namespace

uint32_t GetRegistryTypeFromName(const char* typeName) {
    struct TypeName {
        const char* name;
        uint32_t type;
    };
    static const TypeName kTypes[] = {
        {"REG_BINARY", 3},
        {"REG_DWORD", 4},
        {"REG_DWORD_LITTLE_ENDIAN", 4},
        {"REG_DWORD_BIG_ENDIAN", 5},
        {"REG_EXPAND_SZ", 2},
        {"REG_LINK", 6},
        {"REG_MULTI_SZ", 7},
        {"REG_NONE", 0},
        {"REG_RESOURCE_LIST", 8},
        {"REG_SZ", 1},
    };
    if (typeName == nullptr || *typeName == '\0') {
        return 0;
    }
    for (const TypeName& t : kTypes) {
        if (std::strcmp(typeName, t.name) == 0) {
            return t.type;
        }
    }
    return 0;
}

int32_t BuildMultiStringValue(uint8_t* value, const char* text, uint64_t* valueLength) {
    if (value == nullptr || text == nullptr || valueLength == nullptr || *text == '\0') {
        return 0;
    }
    // The strings between the ";" each with its NUL, then the closing NUL.
    // Empty elements ("a;;b", ";a") are dropped: every reader stops at the
    // first empty string, which would hide the strings behind it. A list
    // with no string at all is stored as two NULs, an empty list to every
    // reader. Every string keeps its terminator and the list its closing NUL
    // within the field: the list is cut where it would not fit.
    std::memset(value, 0, kKeyValueSize);
    const size_t n = strnlen(text, kKeyValueSize);
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && text[j] != ';') {
            ++j;
        }
        const size_t length = j - i;
        if (length > 0) {
            if (out + 2 >= kKeyValueSize) {
                break;  // no room for one more character, its NUL and the closing one
            }
            const size_t room = kKeyValueSize - 2 - out;
            const size_t copied = length < room ? length : room;
            std::memcpy(value + out, text + i, copied);
            out += copied + 1;
            if (copied < length) {
                break;
            }
        }
        i = j + 1;
    }
    *valueLength = out == 0 ? 2 : out + 1;
    return 1;
}

int32_t ExtractKeyDataFromSectionData(const char* text, int32_t length, KeyData* records,
                                      int32_t* count, int32_t capacity) {
    try {
        const int32_t checked = CheckSectionArguments(text, length, records, count);
        if (checked <= 0) {
            return checked;
        }
        int32_t keys = 0;
        KeyData* key = nullptr;
        const bool parsed = ForEachSectionLine(text, length, [&](const SectionLine& l) {
            const std::string_view line = l.view();
            // One "=" per line: lines with more or none are refused, also
            // when they balance each other.
            const size_t eq = SoleEquals(line);
            if (eq == std::string_view::npos) {
                return false;
            }
            const int32_t at = static_cast<int32_t>(eq);
            if (line.substr(0, eq) == "KEY") {
                if (keys >= capacity - *count) {
                    return false;
                }
                key = &records[*count + keys++];
                key->fieldCount = 0;
                CopyLineRange(l, at + 1, l.size - 1, key->keyPath, sizeof key->keyPath);
                return true;
            }
            // A field needs a key line above it and a free slot in that key.
            if (key == nullptr || key->fieldCount < 0 || key->fieldCount >= kMaxKeyFields) {
                return false;
            }
            // name=@TYPE@text: the first two "@" after the "=" delimit the type.
            const size_t at1 = line.find('@');
            const size_t at2 = at1 == std::string_view::npos ? at1 : line.find('@', at1 + 1);
            if (at2 == std::string_view::npos || at1 < eq) {
                return false;
            }
            KeyField& field = key->fields[key->fieldCount];
            CopyLineRange(l, 0, at - 1, field.name, sizeof field.name);
            const std::string typeName(line.substr(at1 + 1, at2 - at1 - 1));
            field.type = GetRegistryTypeFromName(typeName.c_str());
            std::string value;
            if (!ExpandFieldText(std::string(line.substr(at2 + 1)), &value)) {
                return false;
            }
            if (value.size() > kKeyValueSize - 1) {
                value.resize(kKeyValueSize - 1);
            }
            std::memset(field.value, 0, sizeof field.value);
            field.valueLength = 0;
            if (field.type == 7) {
                BuildMultiStringValue(field.value, value.c_str(), &field.valueLength);
            } else {
                std::memcpy(field.value, value.data(), value.size());
                field.valueLength = value.size();
            }
            ++key->fieldCount;
            return true;
        });
        if (!parsed) {
            return -1;
        }
        *count += keys;
        return keys;
    } catch (...) {
        return -1;
    }
}

}  // namespace zor
