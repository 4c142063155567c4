// What a sweep of platform faults needs on either machine: a real error of
// each operation, and which calls of a run a sweep fails.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace zor::test {

// A real error of each operation of the seam: the k-th of its list, or 0
// for the calls that have none to give.
os::DWORD RealErrorOf(const std::string& op, long k);

// How many of the k values a sweep runs: every k with ZORSET_SWEEP_STRIDE=1,
// else about `samples` of them spread over the run (the last one always).
std::vector<long> SweepPoints(long calls, long samples);

}  // namespace zor::test
