// File system: attributes, directories, and the text stream of the log.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/types.h"

namespace zor::os {

// A text-mode stdio stream opened for appending ("a+"): every "\n" written
// reaches the file as "\r\n", and every write goes to the end.
class ITextFile {
public:
    virtual ~ITextFile() = default;
    // Writes the bytes; false when the stream reports an error.
    virtual bool Write(const char* data, size_t size) = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // GetFileAttributesA: kErrorSuccess with *attributes filled, or the
    // Win32 error (2 file not found, 3 path not found, ...).
    virtual DWORD GetFileAttributesA(const char* path, DWORD* attributes) = 0;

    // CreateDirectoryA with default security: kErrorSuccess or the error.
    virtual DWORD CreateDirectoryA(const char* path) = 0;

    // fopen(path, "a+") in text mode. Null with *error set on failure.
    virtual std::unique_ptr<ITextFile> OpenTextForAppend(const char* path, DWORD* error) = 0;
};

}  // namespace zor::os
