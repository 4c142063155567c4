// Fault decorators of the basic services. Operation names are the Windows
// calls'; the pattern is matched against the path (or, for GetVersionExA,
// the structure size as decimal text; for the message texts the code as
// decimal text; for MultiByteToWideChar the text).
#pragma once

#include "platform/clock.h"
#include "platform/decorators/fault_injector.h"
#include "platform/files.h"
#include "platform/system.h"

namespace zor::os {

// Stands in for the system service and forwards to another ISystem unless the injector claims the
// call. Both references are borrowed, so the backend and the injector must outlive the decorator;
// sharing one injector among decorators puts their calls into one common count.
class FaultSystem : public ISystem {
  public:
    FaultSystem(ISystem& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    bool GetVersionExA(OsVersionInfoEx& info, DWORD* error) override;
    bool GetNativeProcessorArchitecture(WORD* architecture) override;
    bool RtlGetVersion(OsVersionInfoEx& info) override;
    UINT GetWindowsDirectoryA(char* buffer, UINT size) override;
    UINT GetSystemDirectoryA(char* buffer, UINT size) override;
    std::string FormatSystemMessage(DWORD error) override;
    // Has no injected failure, as it does not consult the injector; for the same reason it is
    // neither counted nor recorded, and does not shift the call numbers of a sweep.
    UINT GetACP() override {
        const BackendScope scope;
        return inner_.GetACP();
    }
    int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length,
                            char16_t* buffer, int size, DWORD* error) override;
    std::u16string FormatSystemMessageW(DWORD code, DWORD languageId) override;

  private:
    ISystem& inner_;
    FaultInjector& f_;
};

// Stands in for the file system. Results that are error codes carry the injected error directly,
// while those that return a length or a stream give 0 or null and put the error through the error
// pointer.
class FaultFiles : public IFileSystem {
  public:
    FaultFiles(IFileSystem& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    DWORD GetFileAttributesA(const char* path, DWORD* attributes) override;
    DWORD GetFileAttributesExA(const char* path, FileAttributeData* data) override;
    DWORD CreateDirectoryA(const char* path) override;
    DWORD RemoveDirectoryA(const char* path) override;
    // Rules are matched against target; existing is not looked at.
    DWORD CopyFileA(const char* existing, const char* target, bool failIfExists) override;
    DWORD DeleteFileA(const char* path) override;
    DWORD MoveFileExA(const char* existing, const char* target, DWORD flags) override;
    DWORD MoveFileA(const char* existing, const char* target) override;
    DWORD GetShortPathNameA(const char* longPath, char* buffer, DWORD size, DWORD* error) override;
    DWORD GetFullPathNameA(const char* path, char* buffer, DWORD size, DWORD* error) override;
    DWORD GetLongPathNameA(const char* shortPath, char* buffer, DWORD size, DWORD* error) override;
    DWORD SetFileAttributesA(const char* path, DWORD attributes) override;
    DWORD CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                             DWORD disposition) override;
    // The returned file keeps a reference to the injector, which must therefore live longer than
    // the file.
    std::unique_ptr<IReadFile> OpenForRead(const char* path, DWORD shareMode,
                                           DWORD* error) override;
    DWORD ListFolderNames(const char* directory, std::vector<std::string>* names) override;
    std::unique_ptr<ITextFile> OpenTextForAppend(const char* path, DWORD* error) override;
    std::unique_ptr<ITextReader> OpenTextForRead(const char* path, DWORD* error) override;

  private:
    IFileSystem& inner_;
    FaultInjector& f_;
};

// The clock's conversions can fail; reading the time cannot.
class FaultClock : public IClock {
  public:
    FaultClock(IClock& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    void GetLocalTime(SystemTime* time) override {
        // The scope is opened although no fault can be injected, so that allocations in the
        // backend are still told apart from the engine's own.
        const BackendScope scope;
        inner_.GetLocalTime(time);
    }
    DWORD GetTickCount() override {
        const BackendScope scope;
        return inner_.GetTickCount();
    }
    void Sleep(DWORD milliseconds) override {
        const BackendScope scope;
        inner_.Sleep(milliseconds);
    }
    // false is all the caller learns of an injected failure; the error number is discarded.
    bool FileTimeToLocalFileTime(const FileTime& utc, FileTime* local) override;
    bool FileTimeToSystemTime(const FileTime& time, SystemTime* fields) override;

  private:
    IClock& inner_;
    FaultInjector& f_;
};

}  // namespace zor::os
