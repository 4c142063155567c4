// Arrays of plain records allocated zero-filled in one piece. The system
// hands out fresh zero pages as they are first touched, so the pages of a
// large array that nothing writes are never touched at all: allocating
// zero-filled costs what is written, not the whole array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace zor {

// The engine's one allocation of zero-filled memory. A host program that
// counts or limits the engine's memory (the test program fails chosen
// allocations, the benchmark counts them) puts its own functions in place;
// they stand beside its operator new.
struct ZeroedAllocator {
    void* (*allocate)(size_t bytes);  // zero-filled, or null when memory ran out
    void (*release)(void* block);     // a block of allocate, or null
};

// Puts allocator in place and answers the one it replaces.
ZeroedAllocator SetZeroedAllocator(ZeroedAllocator allocator);

// count zero-filled elements of size bytes; null when memory ran out or the
// product overflows (count 0 allocates nothing and answers null).
void* AllocateZeroed(size_t count, size_t size);
void ReleaseZeroed(void* block);

template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "zero bytes are a valid record and nothing needs destroying");

  public:
    ZeroedArray() = default;
    ~ZeroedArray() { ReleaseZeroed(data_); }
    ZeroedArray(ZeroedArray&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        if (this != &other) {
            ReleaseZeroed(data_);
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    // count zero-filled records in place of the old ones (one allocation,
    // none for 0); std::bad_alloc when memory ran out and std::length_error
    // for more than an array can hold, as a vector answers; the array is
    // then empty.
    void assign(size_t count) {
        ReleaseZeroed(data_);
        data_ = nullptr;
        size_ = 0;
        if (count == 0) {
            return;
        }
        if (count > PTRDIFF_MAX / sizeof(T)) {
            throw std::length_error("ZeroedArray::assign");
        }
        data_ = static_cast<T*>(AllocateZeroed(count, sizeof(T)));
        if (data_ == nullptr) {
            throw std::bad_alloc();
        }
        size_ = count;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

  private:
    T* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zor
