/*
 * Judges whether a destination folder can be used as written, and words the refusal when it
 * cannot. IsUsableDest settles the root first, then the stored length, then walks the names one by
 * one, and stops at the first fault with its reason in *why. DestRefusal takes such a reason and
 * puts the option, the path and the rules around it. The disk is not touched, so a path that
 * passes need not exist.
 */
#include "zorsetup/dest_path.h"

#include <cctype>
#include <cstring>

#include "base/runstate.h"
#include "platform/text_case.h"

namespace zor::setup {

namespace {

// Expects a single name without backslashes: "COM1.txt" is cut to "com1" and matches, "com10" has
// five characters and does not.
bool IsDeviceName(const std::string& name) {
    // The system takes a device name with any extension as the device.
    std::string base = ToLower(name.substr(0, name.find('.')));
    // "con .txt" leaves "con " after the cut, so the blanks go before the comparison.
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") {
        return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

bool IsUsableDest(const std::string& path, std::string* why) {
    size_t rest = 0;  // where the names below the root start
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        path[2] == '\\') {
        rest = 3;
    } else if (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\' &&
               path[2] != '?' && path[2] != '.') {
        // \\server\share: both names there.
        const size_t share = path.find('\\', 2);
        if (share == std::string::npos || share + 1 >= path.size() || path[share + 1] == '\\') {
            *why = "a network path names a server and a share (\\\\server\\share)";
            return false;
        }
        // Starting at 2 sends the server and the share through the same name checks as the
        // folders.
        rest = 2;
    } else {
        *why = "it is not a full Windows path";
        return false;
    }
    // Stored with its closing backslash, the engine keeps fewer than 260.
    const size_t stored = path.size() + (path.back() == '\\' ? 0 : 1);
    // With a buffer of 260, 258 characters and the added backslash make 259 and pass; 259 make 260
    // and are refused.
    if (stored >= static_cast<size_t>(kPathBufferSize)) {
        *why =
            "it is longer than the engine's " + std::to_string(kPathBufferSize - 2) + " characters";
        return false;
    }
    size_t start = rest;
    // A closing backslash leaves start at the end of the path, so it does not count as an empty
    // name; "C:\" has no names to check.
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string name = path.substr(start, end - start);
        if (name.empty()) {
            *why = "it has an empty name (two backslashes)";
            return false;
        }
        for (unsigned char c : name) {
            // The control character test must come first: strchr would also find a zero byte, as
            // the end of its list.
            if (c < 0x20 || std::strchr("<>:\"/|?*", c) != nullptr) {
                *why = "the name \"" + name + "\" holds a character Windows refuses in a name";
                return false;
            }
        }
        // This also refuses "." and "..", so no name can step out of the folder written.
        if (name.back() == ' ' || name.back() == '.') {
            *why = "the name \"" + name + "\" ends in a blank or a dot, which Windows drops";
            return false;
        }
        if (IsDeviceName(name)) {
            *why = "\"" + name + "\" is a device name";
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string DestRefusal(const std::string& option, const std::string& path,
                        const std::string& why) {
    return option + " \"" + path + "\" is refused: " + why +
           "; it must be a full Windows path (C:\\Folder or \\\\server\\share\\Folder), no name "
           "ending in a blank or a dot, no device name (CON, NUL, AUX, PRN, COM1-9, LPT1-9)";
}

}  // namespace zor::setup
