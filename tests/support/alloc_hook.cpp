/*
 * Replaces the program's global operator new and delete with malloc and free, behind a counter
 * that can turn a chosen allocation into a failure. Each form of new asks CountAndFail first,
 * directly or through the form it forwards to, and the engine's zeroed arrays ask it through an
 * allocator installed here. While disarmed, nothing is counted.
 */
#include "support/alloc_hook.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/zeroed_array.h"
#include "platform/decorators/fault_injector.h"

namespace zor::test {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_count{0};
long g_failAt = 0;
bool g_fromKOn = false;

// True when this allocation is to fail.
bool CountAndFail() {
    // The engine's own allocations: the machine behind the seam stands for
    // the system, whose calls do not throw.
    if (!g_armed.load(std::memory_order_relaxed) || zor::os::BackendScope::Inside()) {
        return false;
    }
    const long n = ++g_count;
    // With g_failAt at 3 the third allocation fails and the fourth succeeds, unless g_fromKOn is
    // set. At 0 allocations are only counted.
    return g_failAt > 0 && (n == g_failAt || (g_fromKOn && n > g_failAt));
}

void* Allocate(std::size_t size) {
    // malloc(0) may return null, which operator new would take for exhausted memory.
    return std::malloc(size == 0 ? 1 : size);
}

// The engine's zero-filled arrays are counted and failed with operator new.
void* AllocateCountedZeroed(std::size_t bytes) {
    return CountAndFail() ? nullptr : std::calloc(bytes, 1);
}

void ReleaseCountedZeroed(void* block) {
    std::free(block);
}

// The comma expression installs the pair while this constant is initialised.
[[maybe_unused]] const bool g_zeroedHooked =
    (zor::SetZeroedAllocator({AllocateCountedZeroed, ReleaseCountedZeroed}), true);

}  // namespace

void ArmAllocations(long failAt, bool fromKOn) {
    g_failAt = failAt;
    g_fromKOn = fromKOn;
    g_count = 0;
    // Set last, once count and limits are in place.
    g_armed = true;
}

long DisarmAllocations() {
    g_armed = false;
    g_failAt = 0;
    return g_count.load();
}

}  // namespace zor::test

void* operator new(std::size_t size) {
    if (zor::test::CountAndFail()) {
        throw std::bad_alloc();
    }
    if (void* p = zor::test::Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    // Forwarding counts an array once.
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return zor::test::CountAndFail() ? nullptr : zor::test::Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
