// Fault injection: tell any operation of the seam to fail with a chosen
// Win32 error, for arguments matching a pattern, for the next N calls or
// always.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace zor::os {

class FaultInjector {
  public:
    static constexpr int kAlways = -1;

    // op: the operation's name ("CreateDirectoryA"); pattern: a wildcard
    // pattern (* and ?, case-insensitive) for the operation's main argument,
    // empty for any; count: how many calls fail, or kAlways.
    void Fail(std::string op, DWORD error, std::string pattern = std::string(),
              int count = kAlways);
    void Clear() { rules_.clear(); }

    // True when a live rule matches; *error receives its error and a
    // counted rule is used up by one.
    bool Hit(std::string_view op, std::string_view argument, DWORD* error);

    // How many calls a matching rule has failed so far, over all rules.
    int hits() const { return hits_; }

  private:
    struct Rule {
        std::string op;
        std::string pattern;
        DWORD error;
        int remaining;
    };
    std::vector<Rule> rules_;
    int hits_ = 0;
};

// Wildcard match without regard to ASCII case: * any run, ? one character.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace zor::os
