/*
 * Decides for each intercepted call whether it is to fail. Hit numbers and records the call, tries
 * the rules in the order they were added, and only when none applies looks at the sweep set by
 * FailCall. Restart clears a sweep, so it has to come before FailCall, while rules, hit count and
 * recorder outlive it.
 */
#include "platform/decorators/fault_injector.h"

#include "platform/text_case.h"

namespace zor::os {

thread_local int BackendScope::depth_ = 0;

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // Lets the last star take one more character and tries again: "*b" on "abb" first ends
            // at the middle b, then returns here and matches the last one.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

void FaultInjector::Fail(std::string op, DWORD error, std::string pattern, int count) {
    rules_.push_back({std::move(op), std::move(pattern), error, count});
}

void FaultInjector::FailCall(long k, bool fromKOn, ErrorOf errorOf) {
    failAt_ = k;
    fromKOn_ = fromKOn;
    errorOf_ = std::move(errorOf);
}

void FaultInjector::Restart() {
    calls_ = 0;
    failAt_ = 0;
    fromKOn_ = false;
    errorOf_ = nullptr;
}

bool FaultInjector::Hit(std::string_view op, std::string_view argument, DWORD* error) {
    ++calls_;
    if (recorder_ != nullptr) {
        recorder_->push_back({std::string(op), std::string(argument)});
    }
    for (Rule& r : rules_) {
        // A spent rule stays in the list but is passed over, so a later rule for the same
        // operation takes its turn.
        if (r.remaining == 0 || r.op != op) {
            continue;
        }
        if (!r.pattern.empty() && !WildcardMatch(r.pattern, argument)) {
            continue;
        }
        // kAlways is negative and is never counted down.
        if (r.remaining > 0) {
            --r.remaining;
        }
        if (error) {
            *error = r.error;
        }
        ++hits_;
        return true;
    }
    // With k = 3 the sweep aims at the third call, with fromKOn also at the later ones; calls
    // failed by a rule count too.
    if (failAt_ > 0 && errorOf_ && (calls_ == failAt_ || (fromKOn_ && calls_ > failAt_))) {
        const DWORD e = errorOf_(op);
        if (e != 0) {
            if (error) {
                *error = e;
            }
            ++hits_;
            return true;
        }
    }
    return false;
}

}  // namespace zor::os
