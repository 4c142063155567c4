// An image held in memory, for the version resource reader: the tests' and
// the fuzz target's bytes read as a file's.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "files/version_resource.h"

namespace zor::test {

class MemoryImage : public ImageBytes {
  public:
    explicit MemoryImage(const std::string& bytes) : b_(bytes) {}
    uint64_t Size() const override { return b_.size(); }
    bool Read(uint64_t offset, void* buffer, size_t size) override {
        if (offset > b_.size() || b_.size() - offset < size) {
            return false;
        }
        std::memcpy(buffer, b_.data() + offset, size);
        return true;
    }

  private:
    const std::string& b_;
};

}  // namespace zor::test
