/*
 * Measures heap use by replacing the global operator new and delete. These and the allocator
 * registered for the engine's zero-filled arrays all lead into Allocate and Release, which keep
 * one counter for the process and one for each owner. A measurement notes the bytes in use, calls
 * ResetHeapPeak, runs its work and subtracts the noted bytes from the peaks.
 */
#include "bench_memory.h"

#include <cstdlib>
#include <new>

#include "base/zeroed_array.h"
#include "platform/decorators/fault_injector.h"

namespace zor::bench {

namespace {

// The peak only rises in Add; releases lower inUse directly. Adding 100, releasing 100 and adding
// 60 leaves inUse at 60 and peak at 100.
struct Counter {
    size_t inUse = 0;
    size_t peak = 0;
    void Add(size_t size) {
        inUse += size;
        if (inUse > peak) {
            peak = inUse;
        }
    }
};

Counter g_process;
Counter g_owner[2];
size_t g_atProcessPeak[2] = {0, 0};  // each owner's share when the process peaked

// Each block carries its size and its owner in front of it.
struct Header {
    size_t size;
    size_t owner;
};
// A full alignment unit is reserved, so the pointer behind the header stays as aligned as malloc's
// own. With an alignment of 16 and an 8-byte size_t, the header fills it exactly.
constexpr size_t kHeader = alignof(std::max_align_t);
static_assert(sizeof(Header) <= kHeader, "the header fits in front of an aligned block");

// zeroed: the engine's zero-filled arrays, whose pages the system hands out
// as they are first touched.
void* Allocate(size_t size, bool zeroed = false) {
    void* block = zeroed ? std::calloc(size + kHeader, 1) : std::malloc(size + kHeader);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    // The index has to agree with the values of HeapOwner: 1 is the machine, 0 the engine.
    const size_t owner = os::BackendScope::Inside() ? 1 : 0;
    *static_cast<Header*>(block) = Header{size, owner};
    // Only the requested bytes are counted; the header is left out of the figures.
    g_owner[owner].Add(size);
    g_process.Add(size);
    // True after Add only if this block set or equalled the peak. Both counters must be updated
    // first, so that the shares include the block.
    if (g_process.inUse == g_process.peak) {
        g_atProcessPeak[0] = g_owner[0].inUse;
        g_atProcessPeak[1] = g_owner[1].inUse;
    }
    return static_cast<char*>(block) + kHeader;
}

void Release(void* p) {
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<char*>(p) - kHeader;
    // Copied out because the header goes away with the block.
    const Header h = *static_cast<Header*>(block);
    g_process.inUse -= h.size;
    g_owner[h.owner].inUse -= h.size;
    std::free(block);
}

// Reports failure as null, so no exception passes through the allocator callback.
void* AllocateCountedZeroed(size_t size) {
    try {
        return Allocate(size, true);
    } catch (...) {
        return nullptr;
    }
}

// The engine's zero-filled arrays are counted with every operator new.
[[maybe_unused]] const bool g_zeroedCounted =
    (SetZeroedAllocator({AllocateCountedZeroed, Release}), true);

}  // namespace

size_t HeapInUse() {
    return g_process.inUse;
}

size_t HeapPeak() {
    return g_process.peak;
}

size_t HeapInUse(HeapOwner owner) {
    return g_owner[static_cast<int>(owner)].inUse;
}

size_t HeapPeak(HeapOwner owner) {
    return g_owner[static_cast<int>(owner)].peak;
}

size_t HeapAtProcessPeak(HeapOwner owner) {
    return g_atProcessPeak[static_cast<int>(owner)];
}

// The shares are reset too, so work that never exceeds its starting level shows no growth.
void ResetHeapPeak() {
    g_process.peak = g_process.inUse;
    for (int i = 0; i < 2; ++i) {
        g_owner[i].peak = g_owner[i].inUse;
        g_atProcessPeak[i] = g_owner[i].inUse;
    }
}

}  // namespace zor::bench

void* operator new(size_t size) {
    return zor::bench::Allocate(size);
}
void* operator new[](size_t size) {
    return zor::bench::Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return zor::bench::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return zor::bench::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    zor::bench::Release(p);
}
void operator delete[](void* p) noexcept {
    zor::bench::Release(p);
}
// The size passed in is ignored; the header already holds the one that was charged.
void operator delete(void* p, size_t) noexcept {
    zor::bench::Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    zor::bench::Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    zor::bench::Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    zor::bench::Release(p);
}
