// A counting hook on the test program's operator new: the engine's
// allocations (not those of the machine behind the platform seam) are
// counted while armed, and the allocation numbered k (from 1) can be made
// to fail, as memory that has run out fails it.
#pragma once

namespace zor::test {

// Counts allocations from 0 from now on; with failAt > 0 that allocation
// fails (std::bad_alloc, or null from the nothrow forms), and with fromKOn
// every later one too.
void ArmAllocations(long failAt, bool fromKOn);
// Stops counting and failing; answers how many allocations were counted.
long DisarmAllocations();

// Arms for one scope.
class ArmedAllocations {
  public:
    ArmedAllocations(long failAt, bool fromKOn) { ArmAllocations(failAt, fromKOn); }
    ~ArmedAllocations() { DisarmAllocations(); }
    ArmedAllocations(const ArmedAllocations&) = delete;
    ArmedAllocations& operator=(const ArmedAllocations&) = delete;
};

}  // namespace zor::test
