/*
 * Puts a possible failure in front of the system, file and clock calls. The service methods here
 * open a BackendScope, ask the shared FaultInjector through Hit with an operation name and one
 * chosen argument, and either report the injected failure in the call's own way or forward to the
 * wrapped backend. On an injected failure the backend is not called, so nothing changes on the
 * machine. Opened files come back inside wrappers that keep later calls and the closing in a
 * scope, and read files consult the injector again at every size query and read.
 */
#include "platform/decorators/fault_core.h"

#include <memory>
#include <string>
#include <vector>

namespace zor::os {

namespace {
// A null argument becomes an empty view, because building a string_view from a null char pointer
// is undefined; the null itself still reaches the backend when no fault is injected.
std::string_view Arg(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

// The backend's open text streams, their calls inside a BackendScope too.
class ScopedTextFile : public ITextFile {
  public:
    explicit ScopedTextFile(std::unique_ptr<ITextFile> inner) : inner_(std::move(inner)) {}
    ~ScopedTextFile() override {
        // The backend's file is closed by hand here: left to the member's own destructor, it would
        // close after scope had ended and count as work outside the backend.
        const BackendScope scope;
        inner_.reset();
    }
    bool Write(const char* data, size_t size) override {
        const BackendScope scope;
        return inner_->Write(data, size);
    }

  private:
    std::unique_ptr<ITextFile> inner_;
};

// A file open for reading: its size and reads can fail too, matched
// against the path it was opened by.
class FaultReadFile : public IReadFile {
  public:
    // Owns a copy of the path, because the caller's string may be gone by the time of a read.
    FaultReadFile(std::unique_ptr<IReadFile> inner, FaultInjector& f, std::string path)
        : inner_(std::move(inner)), f_(f), path_(std::move(path)) {}
    ~FaultReadFile() override {
        const BackendScope scope;
        inner_.reset();
    }
    DWORD GetSize(uint64_t* size) override {
        const BackendScope scope;
        DWORD e;
        // e is set by Hit only when it returns true, which is the only case in which it is read.
        return f_.Hit("GetFileSizeEx", path_, &e) ? e : inner_->GetSize(size);
    }
    DWORD ReadAt(uint64_t offset, void* buffer, DWORD size, DWORD* read) override {
        const BackendScope scope;
        DWORD e;
        // An injected failure leaves both buffer and *read untouched, so a caller must look at the
        // returned error first.
        return f_.Hit("ReadFile", path_, &e) ? e : inner_->ReadAt(offset, buffer, size, read);
    }

  private:
    std::unique_ptr<IReadFile> inner_;
    FaultInjector& f_;
    std::string path_;
};

class ScopedTextReader : public ITextReader {
  public:
    explicit ScopedTextReader(std::unique_ptr<ITextReader> inner) : inner_(std::move(inner)) {}
    ~ScopedTextReader() override {
        const BackendScope scope;
        // Closes the reader while scope is alive, as the other wrappers do.
        inner_.reset();
    }
    bool ReadLine(char* buffer, int size) override {
        const BackendScope scope;
        return inner_->ReadLine(buffer, size);
    }

  private:
    std::unique_ptr<ITextReader> inner_;
};
}  // namespace

bool FaultSystem::GetVersionExA(OsVersionInfoEx& info, DWORD* error) {
    const BackendScope scope;
    // The size the caller put into the structure is the match text, so a rule for "148" fails just
    // the call made with that size and lets a second try with 156 through.
    if (f_.Hit("GetVersionExA", std::to_string(info.dwOSVersionInfoSize), error)) {
        return false;
    }
    return inner_.GetVersionExA(info, error);
}

bool FaultSystem::GetNativeProcessorArchitecture(WORD* architecture) {
    const BackendScope scope;
    DWORD e;
    // This call has no way to hand out an error, so the rule's number is dropped and only false
    // remains.
    if (f_.Hit("GetNativeSystemInfo", "", &e)) {
        return false;
    }
    return inner_.GetNativeProcessorArchitecture(architecture);
}

bool FaultSystem::RtlGetVersion(OsVersionInfoEx& info) {
    const BackendScope scope;
    DWORD e;
    if (f_.Hit("RtlGetVersion", "", &e)) {
        return false;
    }
    return inner_.RtlGetVersion(info);
}

UINT FaultSystem::GetWindowsDirectoryA(char* buffer, UINT size) {
    const BackendScope scope;
    DWORD e;
    // 0 is this call's failure value; the injected error number does not reach the caller.
    return f_.Hit("GetWindowsDirectoryA", "", &e) ? 0 : inner_.GetWindowsDirectoryA(buffer, size);
}

UINT FaultSystem::GetSystemDirectoryA(char* buffer, UINT size) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("GetSystemDirectoryA", "", &e) ? 0 : inner_.GetSystemDirectoryA(buffer, size);
}

std::string FaultSystem::FormatSystemMessage(DWORD error) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("FormatMessageA", std::to_string(error), &e) ? std::string()
                                                               : inner_.FormatSystemMessage(error);
}

int FaultSystem::MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length,
                                     char16_t* buffer, int size, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("MultiByteToWideChar", Arg(text), error)) {
        return 0;
    }
    return inner_.MultiByteToWideChar(codePage, flags, text, length, buffer, size, error);
}

std::u16string FaultSystem::FormatSystemMessageW(DWORD code, DWORD languageId) {
    const BackendScope scope;
    DWORD e;
    // The code is matched in unsigned decimal: 0x80070005 has to be written as "2147942405" in the
    // pattern. The empty result makes ReportNetCfgError leave out its cause part.
    return f_.Hit("FormatMessageW", std::to_string(code), &e)
               ? std::u16string()
               : inner_.FormatSystemMessageW(code, languageId);
}

DWORD FaultFiles::GetFileAttributesA(const char* path, DWORD* attributes) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("GetFileAttributesA", Arg(path), &e)
               ? e
               : inner_.GetFileAttributesA(path, attributes);
}

DWORD FaultFiles::GetFileAttributesExA(const char* path, FileAttributeData* data) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("GetFileAttributesExA", Arg(path), &e) ? e
                                                         : inner_.GetFileAttributesExA(path, data);
}

DWORD FaultFiles::RemoveDirectoryA(const char* path) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("RemoveDirectoryA", Arg(path), &e) ? e : inner_.RemoveDirectoryA(path);
}

DWORD FaultFiles::CopyFileA(const char* existing, const char* target, bool failIfExists) {
    const BackendScope scope;
    DWORD e;
    // Matched against the target, unlike the move calls below, which are matched against the
    // existing path.
    return f_.Hit("CopyFileA", Arg(target), &e) ? e
                                                : inner_.CopyFileA(existing, target, failIfExists);
}

DWORD FaultFiles::DeleteFileA(const char* path) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("DeleteFileA", Arg(path), &e) ? e : inner_.DeleteFileA(path);
}

DWORD FaultFiles::MoveFileExA(const char* existing, const char* target, DWORD flags) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("MoveFileExA", Arg(existing), &e) ? e
                                                    : inner_.MoveFileExA(existing, target, flags);
}

DWORD FaultFiles::MoveFileA(const char* existing, const char* target) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("MoveFileA", Arg(existing), &e) ? e : inner_.MoveFileA(existing, target);
}

DWORD FaultFiles::GetShortPathNameA(const char* longPath, char* buffer, DWORD size, DWORD* error) {
    const BackendScope scope;
    // Returns 0 as the length and passes the injector's error through the caller's pointer; buffer
    // is not written.
    if (f_.Hit("GetShortPathNameA", Arg(longPath), error)) {
        return 0;
    }
    return inner_.GetShortPathNameA(longPath, buffer, size, error);
}

DWORD FaultFiles::GetFullPathNameA(const char* path, char* buffer, DWORD size, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("GetFullPathNameA", Arg(path), error)) {
        return 0;
    }
    return inner_.GetFullPathNameA(path, buffer, size, error);
}

DWORD FaultFiles::GetLongPathNameA(const char* shortPath, char* buffer, DWORD size, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("GetLongPathNameA", Arg(shortPath), error)) {
        return 0;
    }
    return inner_.GetLongPathNameA(shortPath, buffer, size, error);
}

DWORD FaultFiles::ListFolderNames(const char* directory, std::vector<std::string>* names) {
    const BackendScope scope;
    DWORD e;
    // The operation is named after the Windows call that starts a listing; an injected failure
    // leaves *names as it was.
    return f_.Hit("FindFirstFileA", Arg(directory), &e) ? e
                                                        : inner_.ListFolderNames(directory, names);
}

DWORD FaultFiles::SetFileAttributesA(const char* path, DWORD attributes) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("SetFileAttributesA", Arg(path), &e)
               ? e
               : inner_.SetFileAttributesA(path, attributes);
}

DWORD FaultFiles::CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                                     DWORD disposition) {
    const BackendScope scope;
    DWORD e;
    // Shares its name with OpenForRead, so one "CreateFileA" rule covers both and a counted one is
    // used up by whichever comes first.
    return f_.Hit("CreateFileA", Arg(path), &e)
               ? e
               : inner_.CreateFileAndClose(path, access, shareMode, disposition);
}

std::unique_ptr<IReadFile> FaultFiles::OpenForRead(const char* path, DWORD shareMode,
                                                   DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("CreateFileA", Arg(path), error)) {
        return nullptr;
    }
    std::unique_ptr<IReadFile> file = inner_.OpenForRead(path, shareMode, error);
    // A wrapper around null would crash on its first use, so a failed open is passed on as null.
    if (!file) {
        return nullptr;
    }
    // Hits on the open file use this same path: a "ReadFile" rule for "*.inf" lets the open
    // succeed and fails the read.
    return std::make_unique<FaultReadFile>(std::move(file), f_, std::string(Arg(path)));
}

std::unique_ptr<ITextReader> FaultFiles::OpenTextForRead(const char* path, DWORD* error) {
    const BackendScope scope;
    if (f_.Hit("OpenTextForRead", Arg(path), error)) {
        return nullptr;
    }
    std::unique_ptr<ITextReader> reader = inner_.OpenTextForRead(path, error);
    if (!reader) {
        return nullptr;
    }
    return std::make_unique<ScopedTextReader>(std::move(reader));
}

bool FaultClock::FileTimeToLocalFileTime(const FileTime& utc, FileTime* local) {
    const BackendScope scope;
    DWORD e;
    // The short circuit keeps *local untouched when the fault is injected.
    return !f_.Hit("FileTimeToLocalFileTime", "", &e) && inner_.FileTimeToLocalFileTime(utc, local);
}

bool FaultClock::FileTimeToSystemTime(const FileTime& time, SystemTime* fields) {
    const BackendScope scope;
    DWORD e;
    return !f_.Hit("FileTimeToSystemTime", "", &e) && inner_.FileTimeToSystemTime(time, fields);
}

DWORD FaultFiles::CreateDirectoryA(const char* path) {
    const BackendScope scope;
    DWORD e;
    return f_.Hit("CreateDirectoryA", Arg(path), &e) ? e : inner_.CreateDirectoryA(path);
}

std::unique_ptr<ITextFile> FaultFiles::OpenTextForAppend(const char* path, DWORD* error) {
    const BackendScope scope;
    // The rule's name here is the method's own, not a Windows call, and covers the open only: the
    // returned stream's writes do not ask the injector.
    if (f_.Hit("OpenTextForAppend", Arg(path), error)) {
        return nullptr;
    }
    std::unique_ptr<ITextFile> file = inner_.OpenTextForAppend(path, error);
    if (!file) {
        return nullptr;
    }
    return std::make_unique<ScopedTextFile>(std::move(file));
}

}  // namespace zor::os
