/*
 * Sends zeroed allocations through one replaceable pair of functions, calloc and free at first. A
 * block goes to whichever release is in place when it is freed, not to the one paired with its
 * allocation.
 */
#include "base/zeroed_array.h"

#include <cstdint>
#include <cstdlib>

namespace zor {

namespace {

void* SystemAllocate(size_t bytes) {
    return std::calloc(bytes, 1);
}

void SystemRelease(void* block) {
    std::free(block);
}

ZeroedAllocator g_allocator = {SystemAllocate, SystemRelease};

}  // namespace

ZeroedAllocator SetZeroedAllocator(ZeroedAllocator allocator) {
    const ZeroedAllocator before = g_allocator;
    g_allocator = allocator;
    return before;
}

void* AllocateZeroed(size_t count, size_t size) {
    // Dividing avoids a wrapped product: with a 64-bit size_t, 2^61 elements of 8 bytes would
    // multiply to 0.
    if (count == 0 || size == 0 || count > SIZE_MAX / size) {
        return nullptr;
    }
    return g_allocator.allocate(count * size);
}

void ReleaseZeroed(void* block) {
    if (block != nullptr) {
        g_allocator.release(block);
    }
}

}  // namespace zor
