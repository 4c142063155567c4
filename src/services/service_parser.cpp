/*
 * Turns the key=value lines of one service section into the next free ServiceData record.
 * ExtractServiceDataFromSectionData checks the arguments and the capacity, empties a few text
 * fields and hands each line to ApplyPair, which picks the field by the exact key. Numbers go
 * through DecimalValue, while the two path keys go through ExpandValue, which resolves a leading
 * %name% reference. A false from any of these steps ends as -1, and *count grows only after the
 * whole section has parsed.
 */
#include "services/service_parser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/section_text.h"
#include "services/custom_installer_paths.h"
#include "vars/expand.h"

namespace zor {

namespace {

bool IsSpace(char c) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Decimal value of a text: leading white space, one sign, digits up to the
// first non-digit (held within the 32-bit range); 0 without digits.
uint32_t DecimalValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once v is above INT32_MAX further digits are read but not added, so the 64-bit value
        // can't overflow. For "4294967295" v reaches that number and is then held to 2147483647.
        if (v <= INT32_MAX) {
            v = v * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        v = -v;
    }
    if (v > INT32_MAX) {
        v = INT32_MAX;
    } else if (v < INT32_MIN) {
        v = INT32_MIN;
    }
    // Going through the signed type keeps the bits of a negative value: "-1" becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// A one-element list: the name (at most 98 characters) and two NULs.
void CopyListField(char* field, size_t width, std::string_view text) {
    // The copy gets one character less than the field holds, which leaves room for the second NUL
    // that ends the list.
    CopyField(field, width - 1, text);
    field[std::strlen(field) + 1] = '\0';
}

enum class PathForm { kQuoted, kPlain, kOther };
enum class Expansion { kDone, kMalformed, kUndefined };

// Expands a value that begins with a %name% reference, also inside a
// leading pair of double quotes (form kOther: any other value, left alone).
Expansion ExpandValue(const std::string& value, PathForm* form, std::string* directory,
                      std::string* fileName, std::string* tail) {
    std::string expanded;
    if (value.size() >= 2 && value[0] == '"' && value[1] == '%') {
        *form = PathForm::kQuoted;
        const size_t close = value.find('"', 2);
        // The search starts after the opening quote and the percent sign. For "%d%\a.exe" -k the
        // closing quote is at index 10, so the nine characters %d%\a.exe are expanded and the tail
        // is " -k" with its blank. A close at 2 means that only a percent sign was quoted.
        if (close == std::string::npos || close == 2) {
            return Expansion::kMalformed;
        }
        expanded = value.substr(1, close - 1);
        *tail = value.substr(close + 1);
    } else if (!value.empty() && value[0] == '%') {
        *form = PathForm::kPlain;
        expanded = value;
    } else {
        *form = PathForm::kOther;
        return Expansion::kDone;
    }
    char dir[kExpandBufferSize] = "";
    char file[kExpandBufferSize] = "";
    if (!ExpandScriptPath(expanded.c_str(), dir, file)) {
        return Expansion::kUndefined;
    }
    *directory = dir;
    *fileName = file;
    return Expansion::kDone;
}

bool ApplyImagePath(ServiceData& r, const std::string& value) {
    PathForm form;
    std::string dir, file, tail;
    if (ExpandValue(value, &form, &dir, &file, &tail) != Expansion::kDone) {
        return false;
    }
    constexpr size_t kWritten = 255;  // the image path is written with at most 254 characters
    // A tail of a single character is dropped; from two characters on it is appended as it stands,
    // so arguments keep their leading blank. Form kOther matches no branch and leaves ImagePath as
    // it was.
    if (form == PathForm::kQuoted && tail.size() >= 2) {
        std::snprintf(r.ImagePath, kWritten, "\"%s%s\"%s", dir.c_str(), file.c_str(), tail.c_str());
    } else if (form == PathForm::kQuoted) {
        std::snprintf(r.ImagePath, kWritten, "\"%s%s\"", dir.c_str(), file.c_str());
    } else if (form == PathForm::kPlain) {
        std::snprintf(r.ImagePath, kWritten, "%s%s", dir.c_str(), file.c_str());
    }
    return true;
}

bool ApplyCustomInstaller(ServiceData& r, const std::string& value) {
    PathForm form;
    std::string dir, file, tail;
    const Expansion e = ExpandValue(value, &form, &dir, &file, &tail);
    if (e == Expansion::kUndefined) {
        // The literal is split after \xED because a hex escape takes in every hex digit that
        // follows it, and the next letter, a, is one.
        LogF(1, 0, "[<ExtractServiceDataFromSectionData> %s: %s%s%s]", "ERROR",
             "No se ha podido localizar el path ", value.c_str(),
             " podr\xED"
             "a contener variables no definidas");
    }
    if (e != Expansion::kDone) {
        return false;
    }
    if (form != PathForm::kOther) {
        constexpr size_t kWritten = 260;  // at most 259 characters
        std::memset(r.CustomInstallerPath, 0, sizeof r.CustomInstallerPath);
        // The tail after the closing quote is not used here, so arguments behind a quoted
        // installer path are not stored.
        if (form == PathForm::kQuoted) {
            std::snprintf(r.CustomInstallerPath, kWritten, "\"%s%s\"", dir.c_str(), file.c_str());
        } else {
            std::snprintf(r.CustomInstallerPath, kWritten, "%s%s", dir.c_str(), file.c_str());
        }
        // SrvName has to be set before the section is parsed, since it is the key here. Its length
        // is bounded by the field, which need not end in a NUL.
        CustomInstallerPaths()[std::string(r.SrvName, strnlen(r.SrvName, sizeof r.SrvName))] =
            r.CustomInstallerPath;
    }
    // Reached for form kOther too: the custom installer is then turned on while the path field
    // keeps its earlier content.
    r.UseCustomInstaller = 1;
    return true;
}

// Applies one key=value line; false for an unknown key or a bad value.
bool ApplyPair(ServiceData& r, std::string_view key, const std::string& value) {
    if (key == "Start") {
        r.Start = DecimalValue(value);
    } else if (key == "ErrorControl") {
        r.ErrorControl = DecimalValue(value);
    } else if (key == "Type") {
        r.Type = DecimalValue(value);
    } else if (key == "DependOnService") {
        CopyListField(r.DependOnService, sizeof r.DependOnService, value);
    } else if (key == "DisplayName") {
        CopyField(r.DisplayName, sizeof r.DisplayName, value);
    } else if (key == "ObjectName") {
        CopyField(r.ObjectName, sizeof r.ObjectName, value);
    } else if (key == "Group") {
        CopyField(r.Group, sizeof r.Group, value);
    } else if (key == "DependOnGroup") {
        CopyListField(r.DependOnGroup, sizeof r.DependOnGroup, value);
    } else if (key == "ImagePath") {
        return ApplyImagePath(r, value);
    } else if (key == "StartJustAfterService" || key == "StartJustBeforeService") {
        // Both keys write the same three fields, so the later line wins when a section has both.
        r.StartOrderEnabled = true;
        CopyField(r.StartOrderService, sizeof r.StartOrderService, value);
        r.StartOrderPosition = key == "StartJustAfterService" ? StartJustAfter : StartJustBefore;
    } else if (key == "CustomInstaller") {
        return ApplyCustomInstaller(r, value);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int32_t ExtractServiceDataFromSectionData(const char* text, int32_t length, ServiceData* records,
                                          int32_t* count, int32_t capacity) {
    try {
        const int32_t checked = CheckSectionArguments(text, length, records, count);
        if (checked <= 0) {
            return checked;
        }
        // Must come before the record is touched: with *count equal to capacity the index is
        // already past the end.
        if (*count >= capacity) {
            return -1;
        }
        ServiceData& r = records[*count];
        // Only these four fields are emptied. The others keep what the caller left in the record
        // when the section has no line for them.
        r.DependOnService[0] = r.DependOnService[1] = '\0';
        r.ObjectName[0] = '\0';
        r.Group[0] = '\0';
        r.DependOnGroup[0] = r.DependOnGroup[1] = '\0';
        const bool parsed = ForEachSectionLine(text, length, [&](const SectionLine& l) {
            const std::string_view line = l.view();
            // One "=" per line: lines with more or none are refused, also
            // when they balance each other.
            const size_t eq = SoleEquals(line);
            return eq != std::string_view::npos &&
                   ApplyPair(r, line.substr(0, eq), std::string(line.substr(eq + 1)));
        });
        // Values applied before the refused line stay in the record, but as *count has not moved,
        // the next call fills the same slot again.
        if (!parsed) {
            return -1;
        }
        *count += 1;
        return 1;
    } catch (...) {
        return -1;
    }
}

}  // namespace zor
