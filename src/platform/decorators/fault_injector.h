// Fault injection: tell any operation of the seam to fail with a chosen
// Win32 error, for arguments matching a pattern, for the next N calls or
// always.
#pragma once

#include <functional>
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

    // Sweeps. Every call that consults the injector is counted from the
    // last Restart; a recorder, when given, receives each call in order.
    struct Call {
        std::string op;
        std::string argument;
    };
    void Record(std::vector<Call>* calls) { recorder_ = calls; }
    // Fails the call numbered k (from 1), once, or with fromKOn every call
    // from k on, each with the error errorOf gives its operation (0: that
    // call is let through). The rules above are consulted first.
    using ErrorOf = std::function<DWORD(std::string_view op)>;
    void FailCall(long k, bool fromKOn, ErrorOf errorOf);
    // Back to counting from 0, without a failing call.
    void Restart();
    long calls() const { return calls_; }

  private:
    struct Rule {
        std::string op;
        std::string pattern;
        DWORD error;
        int remaining;
    };
    std::vector<Rule> rules_;
    int hits_ = 0;
    std::vector<Call>* recorder_ = nullptr;
    long calls_ = 0;
    long failAt_ = 0;
    bool fromKOn_ = false;
    ErrorOf errorOf_;
};

// A decorator's call, its own work and the backend's behind it, marked
// for as long as it runs: a test's allocation hook tells by it the
// engine's own allocations from those of the machine, which stands for
// the system (whose calls do not throw).
class BackendScope {
  public:
    BackendScope() { ++depth_; }
    ~BackendScope() { --depth_; }
    BackendScope(const BackendScope&) = delete;
    BackendScope& operator=(const BackendScope&) = delete;
    static bool Inside() { return depth_ > 0; }

  private:
    static thread_local int depth_;
};

// Wildcard match without regard to ASCII case: * any run, ? one character.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace zor::os
