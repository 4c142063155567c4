/*
 * Expands a short registry root by a table lookup on the text before the first backslash.
 */
#include "zorsetup/machine/key_names.h"

#include "platform/text_case.h"

namespace zor::setup {

std::string WithFullRootName(const std::string& key) {
    static const struct {
        const char* shortName;
        const char* fullName;
    } kRoots[] = {{"hklm", "HKEY_LOCAL_MACHINE"},
                  {"hkcu", "HKEY_CURRENT_USER"},
                  {"hkcr", "HKEY_CLASSES_ROOT"},
                  {"hku", "HKEY_USERS"}};
    // For "HKLM\Software" end is 4, and the tail keeps its backslash and letter case. Without a
    // backslash the whole text is the root.
    const size_t end = key.find('\\');
    const std::string root = ToLower(key.substr(0, end));
    for (const auto& r : kRoots) {
        if (root == r.shortName) {
            return r.fullName + (end == std::string::npos ? std::string() : key.substr(end));
        }
    }
    return key;
}

}  // namespace zor::setup
