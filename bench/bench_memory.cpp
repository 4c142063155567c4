#include "bench_memory.h"

#include <cstdlib>
#include <new>

namespace zor::bench {

namespace {

size_t g_inUse = 0;
size_t g_peak = 0;

// Each block carries its size in front of it.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<size_t*>(block) = size;
    g_inUse += size;
    if (g_inUse > g_peak) {
        g_peak = g_inUse;
    }
    return static_cast<char*>(block) + kHeader;
}

void Release(void* p) {
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<char*>(p) - kHeader;
    g_inUse -= *static_cast<size_t*>(block);
    std::free(block);
}

}  // namespace

size_t HeapInUse() {
    return g_inUse;
}

size_t HeapPeak() {
    return g_peak;
}

void ResetHeapPeak() {
    g_peak = g_inUse;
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
