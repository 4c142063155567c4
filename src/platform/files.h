// File system: attributes, directories, copying, deleting and moving files,
// short names, and the text streams of the log and of plain text files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A text-mode stdio stream opened for reading ("r").
class ITextReader {
  public:
    virtual ~ITextReader() = default;
    // fgets: reads up to size - 1 characters, up to and including a line
    // end, and terminates them (a "\r\n" line end arrives as "\n"). False at
    // the end of the file with nothing read.
    virtual bool ReadLine(char* buffer, int size) = 0;
};

// A file opened for reading (CreateFileA with GENERIC_READ and
// OPEN_EXISTING); destroying it closes the handle (CloseHandle).
class IReadFile {
  public:
    virtual ~IReadFile() = default;
    // GetFileSizeEx: kErrorSuccess with *size filled, or the error.
    virtual DWORD GetSize(uint64_t* size) = 0;
    // ReadFile at an offset: kErrorSuccess with *read the bytes stored
    // (fewer than size only at the end of the file), or the error.
    virtual DWORD ReadAt(uint64_t offset, void* buffer, DWORD size, DWORD* read) = 0;
};

class IFileSystem {
  public:
    virtual ~IFileSystem() = default;

    // GetFileAttributesA: kErrorSuccess with *attributes filled, or the
    // Win32 error (2 file not found, 3 path not found, ...).
    virtual DWORD GetFileAttributesA(const char* path, DWORD* attributes) = 0;

    // GetFileAttributesExA(GetFileExInfoStandard): kErrorSuccess with *data
    // filled (times are UTC), or the error.
    virtual DWORD GetFileAttributesExA(const char* path, FileAttributeData* data) = 0;

    // CreateDirectoryA with default security: kErrorSuccess or the error.
    virtual DWORD CreateDirectoryA(const char* path) = 0;

    // RemoveDirectoryA: kErrorSuccess, or the error (145 not empty, 267 not
    // a directory, ...).
    virtual DWORD RemoveDirectoryA(const char* path) = 0;

    // CopyFileA: kErrorSuccess or the error (32 when a file is in use, 80
    // when failIfExists and the target exists). The copy keeps the source's
    // attributes and last-write time.
    virtual DWORD CopyFileA(const char* existing, const char* target, bool failIfExists) = 0;

    // DeleteFileA: kErrorSuccess or the error (2, 5 read-only or a
    // directory, 32 in use).
    virtual DWORD DeleteFileA(const char* path) = 0;

    // MoveFileExA: kErrorSuccess or the error. A null target deletes (an
    // empty one is refused with 3). With kMoveFileDelayUntilReboot the
    // operation is recorded for the next start and the paths are not checked.
    virtual DWORD MoveFileExA(const char* existing, const char* target, DWORD flags) = 0;

    // MoveFileA, the rename the 9x family has (it lacks MoveFileExA): an
    // existing target refuses it (183). kErrorSuccess or the error.
    virtual DWORD MoveFileA(const char* existing, const char* target) = 0;

    // GetShortPathNameA: the length copied (without the terminator), the
    // size needed (with it) when the buffer is too small, or 0 with *error.
    virtual DWORD GetShortPathNameA(const char* longPath, char* buffer, DWORD size,
                                    DWORD* error) = 0;

    // GetFullPathNameA: the full form of a path (taken from the current
    // directory when relative, "." and ".." folded, nothing checked on
    // disk). The length copied (without the terminator), the size needed
    // (with it) when the buffer is too small, or 0 with *error (206 for a
    // full form of 260 characters or more).
    virtual DWORD GetFullPathNameA(const char* path, char* buffer, DWORD size, DWORD* error) = 0;

    // GetLongPathNameA: the path with every component that names an entry
    // given by its long name (a relative path stays relative). The entry
    // must exist (0 with *error 2 or 3 otherwise). Answers as
    // GetFullPathNameA does.
    virtual DWORD GetLongPathNameA(const char* shortPath, char* buffer, DWORD size,
                                   DWORD* error) = 0;

    // SetFileAttributesA: kErrorSuccess or the error (2, 3, ...).
    virtual DWORD SetFileAttributesA(const char* path, DWORD attributes) = 0;

    // CreateFileA with the given access, sharing and disposition and normal
    // attributes, the handle closed at once: kErrorSuccess or the error.
    virtual DWORD CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                                     DWORD disposition) = 0;

    // CreateFileA(path, GENERIC_READ, shareMode, OPEN_EXISTING): the open
    // file, or null with *error set (2, 3, 5 a directory, 32 when a holder
    // refuses the sharing, ...).
    virtual std::unique_ptr<IReadFile> OpenForRead(const char* path, DWORD shareMode,
                                                   DWORD* error) = 0;

    // FindFirstFileA/FindNextFileA/FindClose over "directory\*": the names
    // of the folder's entries ("." and ".." left out) added to *names.
    // kErrorSuccess, or the error (3 for a missing folder, ...).
    virtual DWORD ListFolderNames(const char* directory, std::vector<std::string>* names) = 0;

    // fopen(path, "a+") in text mode. Null with *error set on failure.
    virtual std::unique_ptr<ITextFile> OpenTextForAppend(const char* path, DWORD* error) = 0;

    // fopen(path, "r") in text mode. Null with *error set on failure.
    virtual std::unique_ptr<ITextReader> OpenTextForRead(const char* path, DWORD* error) = 0;
};

}  // namespace zor::os
