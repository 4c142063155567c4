// The operations a system carries out at its next start, as its
// PendingFileRenameOperations value (REG_MULTI_SZ) holds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zor::os {

// The strings of the value, source and target in turn; an empty source ends
// the list. A last source without its target gets an empty one.
inline std::vector<std::string> SplitPendingRenames(std::string_view data) {
    std::vector<std::string> out;
    size_t p = 0;
    auto next = [&data, &p]() {
        size_t end = data.find('\0', p);
        if (end == std::string_view::npos) {
            end = data.size();
        }
        std::string text = p < data.size() ? std::string(data.substr(p, end - p)) : std::string();
        p = end + 1;
        return text;
    };
    while (p < data.size()) {
        std::string source = next();
        if (source.empty()) {
            break;
        }
        out.push_back(source);
        out.push_back(next());
    }
    return out;
}

}  // namespace zor::os
