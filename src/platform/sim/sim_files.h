// The simulated machine's file system calls: files, folders, attributes,
// copies and moves over the machine's host folder, with Windows' error codes.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

// Answers the os::IFileSystem calls for one SimMachine, which is held by reference, so the machine
// has to outlive this object. Calls that return an object or fill a text buffer take a separate
// error pointer, while the others have only their DWORD result to answer with. MoveFileA is the
// one call defined in place, and it runs through MoveFileExA.
class SimFiles : public os::IFileSystem {
  public:
    explicit SimFiles(SimMachine& machine) : m_(machine) {}
    DWORD GetFileAttributesA(const char* path, DWORD* attributes) override;
    DWORD GetFileAttributesExA(const char* path, os::FileAttributeData* data) override;
    DWORD CreateDirectoryA(const char* path) override;
    DWORD RemoveDirectoryA(const char* path) override;
    DWORD CopyFileA(const char* existing, const char* target, bool failIfExists) override;
    DWORD DeleteFileA(const char* path) override;
    DWORD MoveFileExA(const char* existing, const char* target, DWORD flags) override;
    // Shares the code of MoveFileExA by passing no flags. The null check has to come first,
    // because Windows' MoveFileEx gives a null target a meaning of its own.
    DWORD MoveFileA(const char* existing, const char* target) override {
        // A null target is no deletion here.
        return target == nullptr ? os::kErrorInvalidParameter : MoveFileExA(existing, target, 0);
    }
    // The Windows functions of these three names return a length and not an error code, hence the
    // extra error pointer.
    DWORD GetShortPathNameA(const char* longPath, char* buffer, DWORD size, DWORD* error) override;
    DWORD GetFullPathNameA(const char* path, char* buffer, DWORD size, DWORD* error) override;
    DWORD GetLongPathNameA(const char* shortPath, char* buffer, DWORD size, DWORD* error) override;
    DWORD SetFileAttributesA(const char* path, DWORD attributes) override;
    DWORD CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                             DWORD disposition) override;
    std::unique_ptr<os::IReadFile> OpenForRead(const char* path, DWORD shareMode,
                                               DWORD* error) override;
    DWORD ListFolderNames(const char* directory, std::vector<std::string>* names) override;
    std::unique_ptr<os::ITextFile> OpenTextForAppend(const char* path, DWORD* error) override;
    std::unique_ptr<os::ITextReader> OpenTextForRead(const char* path, DWORD* error) override;

  private:
    std::string NtPath(const char* path) const;
    DWORD OtherName(const char* path, char* buffer, DWORD size, DWORD* error, DWORD emptyError,
                    bool shortForm);
    SimMachine& m_;
};

}  // namespace zor::sim
