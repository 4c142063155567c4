// One read of the fixed file information of a PE32 or PE32+ image: only the
// headers, the resource directory and the version resource are read. What
// it cannot read with certainty it leaves to the system's version calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace zor {

enum class VersionReadResult {
    kFixedInfo,  // *info holds the fixed file information
    kDefer,      // the system's version calls give the answer
};

// Bytes of an image. Read answers true only with all size bytes stored.
class ImageBytes {
  public:
    virtual ~ImageBytes() = default;
    virtual uint64_t Size() const = 0;
    virtual bool Read(uint64_t offset, void* buffer, size_t size) = 0;
};

// The fixed file information that the system's calls (size, read, query of
// the root block) would give for these bytes, or kDefer.
VersionReadResult ReadFixedFileInfo(ImageBytes& image, os::VsFixedFileInfo* info);

// The same for a file, opened for reading through the platform (sharing
// reading only, so that a writer's hold leaves the answer to the system).
// Any open or read error defers.
VersionReadResult ReadFixedFileInfo(const char* path, os::VsFixedFileInfo* info);

}  // namespace zor
