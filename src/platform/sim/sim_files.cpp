#include "platform/sim/sim_files.h"

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/sim/sim_host_io.h"
#include "platform/sim/sim_text.h"

namespace zor::sim {

namespace fs = std::filesystem;

namespace {

// A host file opened in binary append mode that writes "\n" as "\r\n", as
// the Windows C runtime's text mode does.
class SimTextFile : public os::ITextFile {
  public:
    SimTextFile(std::FILE* f, SimMachine& machine, fs::path host)
        : f_(f), m_(machine), host_(std::move(host)) {}
    ~SimTextFile() override { std::fclose(f_); }
    bool Write(const char* data, size_t size) override {
        // Every write is the file's last write (no bytes, no write).
        if (size > 0) {
            m_.SetLastWriteTime(host_, m_.NowUtc());
        }
        std::string out;
        out.reserve(size + size / 8);
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                out += '\r';
            }
            out += data[i];
        }
        const bool ok = std::fwrite(out.data(), 1, out.size(), f_) == out.size();
        // The file's new time is kept as the write returns, as every change is.
        const bool kept = m_.Committed(0, os::kErrorDiskFull) == 0;
        return std::fflush(f_) == 0 && ok && kept;
    }

  private:
    std::FILE* f_;
    SimMachine& m_;
    fs::path host_;
};

// The ANSI calls that take one path convert it into the thread's static
// buffer of MAX_PATH + 1 wide characters: a longer path is refused with 206
// before anything else is looked at.
bool TooLongForAnsi(const char* path) {
    return std::strlen(path) > 260;
}

// A file name written with a trailing separator ("f.txt\\") is no valid
// name for a file to be made or opened: 123. 0 when the path does not end in
// a separator, or names a folder or nothing that could be made.
DWORD SeparatorAfterFileName(const SimMachine& m, const char* path, const ResolvedPath& r) {
    const size_t n = std::strlen(path);
    if (n == 0 || (path[n - 1] != '\\' && path[n - 1] != '/')) {
        return 0;
    }
    if (r.error == 0 && !r.exists) {
        return os::kErrorInvalidName;
    }
    return m.NamesFileWithSeparator(path, r) ? os::kErrorInvalidName : 0;
}

// The checks every call on one existing file or folder makes first: its
// argument, its length, a file name written as a folder's, and that it is
// there. kErrorSuccess with *r filled, or the call's answer.
DWORD ResolveExisting(const SimMachine& m, const char* path, ResolvedPath* r) {
    if (path == nullptr) {
        return os::kErrorInvalidParameter;
    }
    if (TooLongForAnsi(path)) {
        return os::kErrorFilenameExcedRange;
    }
    *r = m.Resolve(path);
    if (m.NamesFileWithSeparator(path, *r)) {
        return os::kErrorInvalidName;
    }
    if (r->error != 0) {
        return r->error;
    }
    if (!r->exists) {
        return os::kErrorFileNotFound;
    }
    return os::kErrorSuccess;
}

// The process holds its current directory open (sharing reading and
// writing, not deletion): it can be neither removed nor moved.
bool IsCurrentDirectory(const SimMachine& m, const ResolvedPath& r) {
    const ResolvedPath current = m.Resolve(m.currentDirectory);
    return current.error == 0 && current.exists &&
           ToLower(current.host.string()) == ToLower(r.host.string());
}

// The attributes of an existing entry, *r the path's resolution: the
// answer of GetFileAttributesA.
DWORD AttributesOf(const SimMachine& m, const char* path, ResolvedPath* r, DWORD* attributes) {
    if (path == nullptr) {
        return os::kErrorInvalidParameter;
    }
    if (TooLongForAnsi(path)) {
        return os::kErrorFilenameExcedRange;
    }
    *r = m.Resolve(path);
    if (r->error != 0) {
        return r->error;
    }
    if (!r->exists) {
        return os::kErrorFileNotFound;
    }
    DWORD a = m.ExtraAttributes(r->host);
    a |= r->isDirectory ? os::kFileAttributeDirectory : os::kFileAttributeArchive;
    *attributes = a;
    return os::kErrorSuccess;
}

}  // namespace

DWORD SimFiles::GetFileAttributesA(const char* path, DWORD* attributes) {
    ResolvedPath r;
    return AttributesOf(m_, path, &r, attributes);
}

// A folder's full path may have 248 characters at most, its terminator
// counted as in the 260 of any path: 247 characters and the NUL (room is
// left for a file's 8.3 name below it). A longer one is refused with 206.
constexpr size_t kMaxDirectoryPath = 248;

DWORD SimFiles::CreateDirectoryA(const char* path) {
    if (path == nullptr) {
        return os::kErrorInvalidParameter;
    }
    if (TooLongForAnsi(path) || m_.FullPath(path).size() + 1 > kMaxDirectoryPath) {
        return os::kErrorFilenameExcedRange;
    }
    // The path as written: with a trailing separator the last name keeps
    // its trailing blanks and periods ("d \" makes "d ").
    ResolvedPath r = m_.Resolve(path);
    if (r.error == os::kErrorPathNotFound) {
        // A trailing separator names the same entry: "file\" exists as a file.
        std::string name(path);
        while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) {
            name.pop_back();
        }
        const ResolvedPath entry = m_.Resolve(name);
        if (entry.error == 0 && entry.exists) {
            return os::kErrorAlreadyExists;
        }
    }
    if (r.error != 0) {
        return r.error;
    }
    if (r.exists) {
        return os::kErrorAlreadyExists;
    }
    if (r.writeProtected) {
        return os::kErrorWriteProtect;
    }
    std::error_code ec;
    if (!fs::create_directory(r.host, ec)) {
        return ec ? Win32ErrorOfHost(ec.value()) : os::kErrorAlreadyExists;
    }
    m_.NoteEntryMade(r);
    return os::kErrorSuccess;
}

std::unique_ptr<os::ITextFile> SimFiles::OpenTextForAppend(const char* path, DWORD* error) {
    auto fail = [error](DWORD e) {
        if (error) {
            *error = e;
        }
        return std::unique_ptr<os::ITextFile>();
    };
    if (path == nullptr) {
        return fail(os::kErrorInvalidParameter);
    }
    ResolvedPath r = m_.Resolve(path);
    if (const DWORD e = SeparatorAfterFileName(m_, path, r); e != 0) {
        return fail(e);
    }
    if (r.error != 0) {
        return fail(r.error);
    }
    if (r.writeProtected) {
        return fail(os::kErrorWriteProtect);
    }
    if (r.isDirectory || (r.exists && (m_.ExtraAttributes(r.host) & os::kFileAttributeReadOnly))) {
        return fail(os::kErrorAccessDenied);
    }
    // The stream reads and writes: every holder must share both.
    if (r.exists && m_.InUse(r.host, os::kFileShareRead | os::kFileShareWrite)) {
        return fail(os::kErrorSharingViolation);
    }
    errno = 0;
    std::FILE* f = std::fopen(r.host.string().c_str(), "ab+");
    if (f == nullptr) {
        return fail(Win32ErrorOfHost(errno));
    }
    m_.NoteEntryMade(r);
    return std::make_unique<SimTextFile>(f, m_, r.host);
}

}  // namespace zor::sim

namespace zor::sim {

namespace {

// A host file read in binary at offsets.
class SimReadFile : public os::IReadFile {
  public:
    explicit SimReadFile(std::FILE* f) : f_(f) {
        // Unbuffered: every read is one read of exactly the bytes asked for.
        std::setvbuf(f_, nullptr, _IONBF, 0);
    }
    ~SimReadFile() override { std::fclose(f_); }
    SimReadFile(const SimReadFile&) = delete;
    SimReadFile& operator=(const SimReadFile&) = delete;
    DWORD GetSize(uint64_t* size) override {
        if (!Seek(0, SEEK_END)) {
            return os::kErrorAccessDenied;
        }
#ifdef _WIN32
        const int64_t end = _ftelli64(f_);
#else
        const int64_t end = ftello(f_);
#endif
        if (end < 0) {
            return os::kErrorAccessDenied;
        }
        *size = static_cast<uint64_t>(end);
        return os::kErrorSuccess;
    }
    DWORD ReadAt(uint64_t offset, void* buffer, DWORD size, DWORD* read) override {
        if (buffer == nullptr || read == nullptr) {
            return os::kErrorInvalidParameter;
        }
        if (offset > static_cast<uint64_t>(INT64_MAX) ||
            !Seek(static_cast<int64_t>(offset), SEEK_SET)) {
            return os::kErrorInvalidParameter;
        }
        const size_t got = std::fread(buffer, 1, size, f_);
        if (got < size && std::ferror(f_)) {
            std::clearerr(f_);
            return os::kErrorReadFault;
        }
        std::clearerr(f_);
        *read = static_cast<DWORD>(got);
        return os::kErrorSuccess;
    }

  private:
    bool Seek(int64_t offset, int whence) {
#ifdef _WIN32
        return _fseeki64(f_, offset, whence) == 0;
#else
        return fseeko(f_, static_cast<off_t>(offset), whence) == 0;
#endif
    }
    std::FILE* f_;
};

// fgets over a host file read in binary, giving "\r\n" back as "\n" and
// ending the file at a Ctrl-Z, as the Windows C runtime's text mode does.
class SimTextReader : public os::ITextReader {
  public:
    explicit SimTextReader(std::FILE* f) : f_(f) {}
    ~SimTextReader() override { std::fclose(f_); }
    bool ReadLine(char* buffer, int size) override {
        if (buffer == nullptr || size <= 0) {
            return false;
        }
        int n = 0;
        while (n < size - 1 && !atEnd_) {
            int c = std::fgetc(f_);
            if (c == EOF || c == 0x1A) {
                atEnd_ = true;
                break;
            }
            if (c == '\r') {
                const int next = std::fgetc(f_);
                if (next == '\n') {
                    c = '\n';
                } else if (next != EOF) {
                    std::ungetc(next, f_);
                }
            }
            buffer[n++] = static_cast<char>(c);
            if (c == '\n') {
                break;
            }
        }
        buffer[n] = '\0';
        return n > 0;
    }

  private:
    std::FILE* f_;
    bool atEnd_ = false;
};

uint64_t HostSize(const fs::path& host) {
    std::error_code ec;
    const auto size = fs::file_size(host, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

DWORD SimFiles::GetFileAttributesExA(const char* path, os::FileAttributeData* data) {
    DWORD attributes = 0;
    ResolvedPath r;
    const DWORD e = AttributesOf(m_, path, &r, &attributes);
    if (e != os::kErrorSuccess) {
        return e;
    }
    const os::FileTime t = m_.LastWriteTime(r.host);
    const uint64_t size = r.isDirectory     ? 0
                          : r.hostSize >= 0 ? static_cast<uint64_t>(r.hostSize)
                                            : HostSize(r.host);
    data->dwFileAttributes = attributes;
    data->ftCreationTime = t;
    data->ftLastAccessTime = t;
    data->ftLastWriteTime = t;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return os::kErrorSuccess;
}

DWORD SimFiles::RemoveDirectoryA(const char* path) {
    if (path != nullptr && *path == '\0') {
        return os::kErrorInvalidName;  // as the system answers an empty name here
    }
    ResolvedPath r;
    if (const DWORD e = ResolveExisting(m_, path, &r); e != os::kErrorSuccess) {
        return e;
    }
    if (!r.isDirectory) {
        return os::kErrorDirectory;
    }
    if (r.writeProtected) {
        return os::kErrorWriteProtect;
    }
    if (IsCurrentDirectory(m_, r)) {
        return os::kErrorSharingViolation;
    }
    std::error_code ec;
    if (!fs::is_empty(r.host, ec)) {
        return os::kErrorDirNotEmpty;
    }
    const bool indexCurrent = m_.IndexIsCurrent(r.host.parent_path());
    if (!fs::remove(r.host, ec)) {
        return ec ? Win32ErrorOfHost(ec.value()) : os::kErrorFileNotFound;
    }
    m_.NoteEntryGone(r.host, indexCurrent);
    m_.ForgetFile(r.host);
    return os::kErrorSuccess;
}

DWORD SimFiles::CopyFileA(const char* existing, const char* target, bool failIfExists) {
    if (existing == nullptr || target == nullptr) {
        return os::kErrorInvalidParameter;
    }
    // Only the source goes through the static buffer; the target does not.
    if (TooLongForAnsi(existing)) {
        return os::kErrorFilenameExcedRange;
    }
    ResolvedPath from;
    if (const DWORD e = m_.ResolveForRead(existing, &from); e != os::kErrorSuccess) {
        return e;
    }
    ResolvedPath to = m_.Resolve(target);
    // A target that may not be replaced is found first, by any name.
    if (failIfExists && m_.NamesFileWithSeparator(target, to)) {
        return os::kErrorFileExists;
    }
    if (const DWORD e = SeparatorAfterFileName(m_, target, to); e != 0) {
        return e;
    }
    if (to.error != 0) {
        return to.error;
    }
    if (to.writeProtected) {
        return os::kErrorWriteProtect;
    }
    if (to.exists) {
        // Made only when new: any entry of that name, a folder too, is there.
        if (failIfExists) {
            return os::kErrorFileExists;
        }
        if (to.isDirectory) {
            return os::kErrorAccessDenied;
        }
        // The source is open for reading while the target is opened for
        // writing without sharing: a file copied onto itself is in use.
        if (ToLower(to.host.string()) == ToLower(from.host.string()) ||
            m_.InUse(to.host, os::kFileShareWrite)) {
            return os::kErrorSharingViolation;
        }
    }
    // A read-only target refuses the copy, as on Windows (Wine running as
    // root writes it anyway: its files' permission bits do not stop root).
    if (to.exists && (m_.ExtraAttributes(to.host) & os::kFileAttributeReadOnly)) {
        return os::kErrorAccessDenied;
    }
    if (m_.CopyCutArmed()) {
        return m_.CutCopy(from.host, to);
    }
    // The copy takes the source's attributes and last-write time. One the
    // host cuts short (a full disk, a failing device) is removed, as the
    // system removes its own: the target's name is then free.
    if (const DWORD e = CopyHostFile(from.host, to.host); e != os::kErrorSuccess) {
        if (to.exists) {
            m_.ForgetFile(to.host);
        }
        return e;
    }
    m_.NoteEntryMade(to);
    m_.SetExtraAttributes(to.host, m_.ExtraAttributes(from.host));
    m_.SetLastWriteTime(to.host, m_.LastWriteTime(from.host));
    return os::kErrorSuccess;
}

DWORD SimFiles::DeleteFileA(const char* path) {
    ResolvedPath r;
    if (const DWORD e = ResolveExisting(m_, path, &r); e != os::kErrorSuccess) {
        return e;
    }
    if (r.writeProtected) {
        return os::kErrorWriteProtect;
    }
    if (r.isDirectory || (m_.ExtraAttributes(r.host) & os::kFileAttributeReadOnly)) {
        return os::kErrorAccessDenied;
    }
    if (m_.InUse(r.host, os::kFileShareDelete)) {
        return os::kErrorSharingViolation;
    }
    // A running program's file opens for deletion, but cannot go.
    if (m_.IsImage(r.host)) {
        return os::kErrorAccessDenied;
    }
    if (m_.IsHeld(r.host)) {
        m_.MarkDeletePending(r.host);  // gone when the holders close it
        return os::kErrorSuccess;
    }
    std::error_code ec;
    const bool indexCurrent = m_.IndexIsCurrent(r.host.parent_path());
    if (!fs::remove(r.host, ec)) {
        return ec ? Win32ErrorOfHost(ec.value()) : os::kErrorFileNotFound;
    }
    m_.NoteEntryGone(r.host, indexCurrent);
    m_.ForgetFile(r.host);
    return os::kErrorSuccess;
}

// The system's form of a path in its list of pending operations: the full
// path behind "\\??\\", the drive letter as it was written.
std::string SimFiles::NtPath(const char* path) const {
    std::string full = m_.FullPath(path);
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        full[0] = path[0];
    }
    return "\\??\\" + full;
}

DWORD SimFiles::MoveFileExA(const char* existing, const char* target, DWORD flags) {
    // An empty name is no path; a missing target (not an empty one) means
    // delete.
    if (existing == nullptr || *existing == '\0' || (target != nullptr && *target == '\0')) {
        return os::kErrorPathNotFound;
    }
    // Only the source goes through the static buffer; the target does not.
    if (TooLongForAnsi(existing)) {
        return os::kErrorFilenameExcedRange;
    }
    if (!(flags & os::kMoveFileDelayUntilReboot) && target == nullptr) {
        return DeleteFileA(existing);  // which refuses "file\\" as this call does
    }
    ResolvedPath from;
    if (!(flags & os::kMoveFileDelayUntilReboot)) {
        from = m_.Resolve(existing);
        if (m_.NamesFileWithSeparator(existing, from)) {
            return os::kErrorInvalidName;
        }
    }
    if (flags & os::kMoveFileDelayUntilReboot) {
        // Added to the list as the system adds it, with no check of the
        // paths; a list that cannot be written is the call's failure.
        std::string to;
        if (target != nullptr) {
            to = ((flags & os::kMoveFileReplaceExisting) ? "!" : "") + NtPath(target);
        }
        return m_.AppendPendingFileRename(NtPath(existing), to);
    }
    if (from.error != 0) {
        return from.error;
    }
    if (!from.exists) {
        return os::kErrorFileNotFound;
    }
    // The source is opened first: one in use is refused before the target
    // is looked at (the current directory only ever names a folder).
    if (m_.InUse(from.host, os::kFileShareDelete) ||
        (from.isDirectory && IsCurrentDirectory(m_, from))) {
        return os::kErrorSharingViolation;
    }
    ResolvedPath to = m_.Resolve(target);
    // A file cannot take a new name written as a folder's ("g\\").
    const size_t n = std::strlen(target);
    if (!from.isDirectory &&
        ((to.error == 0 && !to.exists) || m_.NamesFileWithSeparator(target, to)) && n > 0 &&
        (target[n - 1] == '\\' || target[n - 1] == '/')) {
        return os::kErrorDirectory;
    }
    if (to.error != 0) {
        return to.error;
    }
    if (from.writeProtected || to.writeProtected) {
        return os::kErrorWriteProtect;
    }
    const bool sameEntry = ToLower(to.host.string()) == ToLower(from.host.string());
    if (to.exists && !sameEntry) {
        if (!(flags & os::kMoveFileReplaceExisting)) {
            return os::kErrorAlreadyExists;
        }
        // A target that is open is not replaced, whatever its holders
        // share: the system refuses it as access denied (not the copy's
        // sharing violation).
        if (to.isDirectory || (m_.ExtraAttributes(to.host) & os::kFileAttributeReadOnly) ||
            m_.IsHeld(to.host)) {
            return os::kErrorAccessDenied;
        }
        if (m_.InUse(to.host, os::kFileShareDelete)) {
            return os::kErrorSharingViolation;
        }
        if (m_.IsImage(to.host)) {
            return os::kErrorAccessDenied;
        }
    }
    // A folder cannot move into itself.
    const std::string inside = ToLower(from.host.string()) + "/";
    if (from.isDirectory && ToLower(to.host.string()).compare(0, inside.size(), inside) == 0) {
        return os::kErrorInvalidParameter;
    }
    // Both directories' indexes follow the move when they are current.
    const fs::path fromDir = from.host.parent_path();
    const fs::path toDir = to.host.parent_path();
    // A target's lookup that found its directory's index current, in this
    // call, needs no second look.
    const bool toCurrent = (!to.exists && to.parentIndexed) || m_.IndexIsCurrent(toDir);
    const bool fromCurrent = fromDir == toDir ? toCurrent : m_.IndexIsCurrent(fromDir);
    std::error_code ec;
    fs::rename(from.host, to.host, ec);
    if (ec) {
        return Win32ErrorOfHost(ec.value());
    }
    m_.NoteEntryMoved(from.host, fromCurrent, to, toCurrent);
    m_.MoveFileRecord(from.host, to.host);
    return os::kErrorSuccess;
}

namespace {

constexpr size_t kMaxPath = 260;

// A text handed back as the system's path functions do: the length without
// the terminator when it fits, else the size needed with it.
DWORD AnswerPath(const std::string& text, char* buffer, DWORD size) {
    if (buffer == nullptr || size <= text.size()) {
        return static_cast<DWORD>(text.size() + 1);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// The path as written with every component that names an entry given by
// name(entry), the drive, the separators, "." and ".." kept as they are;
// false when a component names nothing.
bool MapComponents(const SimMachine& m, const std::string& text,
                   const std::function<std::string(const fs::path&)>& name, std::string* out) {
    out->clear();
    // The last prefix looked up, its full form without a trailing separator.
    ResolvedPath parent;
    std::string parentFull;
    size_t i = 0;
    if (text.size() >= 2 && text[1] == ':') {
        *out = text.substr(0, 2);
        i = 2;
    }
    while (i < text.size()) {
        if (text[i] == '\\' || text[i] == '/') {
            *out += text[i++];
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] != '\\' && text[j] != '/') {
            ++j;
        }
        const std::string part = text.substr(i, j - i);
        if (part == "." || part == "..") {
            *out += part;
        } else {
            // A prefix that is the one before with one name more is looked
            // up in the directory found for that one.
            const std::string prefix = text.substr(0, j);
            std::string full = m.FullPath(prefix);
            const size_t cut = full.rfind('\\');
            ResolvedPath r;
            if (cut != std::string::npos && cut + 1 < full.size() && !parentFull.empty() &&
                full.compare(0, cut, parentFull) == 0 && cut == parentFull.size() &&
                parent.error == 0 && parent.exists && parent.isDirectory) {
                r = m.ResolveIn(parent, std::string_view(full).substr(cut + 1));
            } else {
                r = m.Resolve(prefix);
            }
            if (r.error != 0 || !r.exists) {
                return false;
            }
            *out += name(r.host);
            parent = std::move(r);
            parentFull = std::move(full);
            if (parentFull.back() == '\\') {
                parentFull.pop_back();
            }
        }
        i = j;
    }
    return true;
}

}  // namespace

// Another name of an existing entry, one name function per component: the
// answer of the system's short and long path functions. emptyError is the
// answer to an empty path; a missing directory is answered 2, as a missing
// file is, by both.
DWORD SimFiles::OtherName(const char* path, char* buffer, DWORD size, DWORD* error,
                          DWORD emptyError, bool shortForm) {
    auto fail = [error](DWORD e) {
        if (error) {
            *error = e;
        }
        return DWORD{0};
    };
    if (path == nullptr) {
        return fail(os::kErrorInvalidParameter);
    }
    if (*path == '\0') {
        return fail(emptyError);
    }
    if (TooLongForAnsi(path)) {
        return fail(os::kErrorFilenameExcedRange);
    }
    // The long form looks each name up and copies the separators as they
    // stand, so "file\" names the file.
    std::string lookup(path);
    while (lookup.size() > 3 && (lookup.back() == '\\' || lookup.back() == '/')) {
        lookup.pop_back();
    }
    ResolvedPath whole = m_.Resolve(lookup);
    if (whole.error != 0) {
        return fail(whole.error == os::kErrorPathNotFound ? os::kErrorFileNotFound : whole.error);
    }
    if (!whole.exists) {
        return fail(os::kErrorFileNotFound);
    }
    std::string out;
    auto name = [this, shortForm](const fs::path& host) {
        return shortForm ? m_.ShortName(host) : HostNameToAnsi(host.filename().string());
    };
    if (!MapComponents(m_, path, name, &out)) {
        return fail(os::kErrorFileNotFound);
    }
    return AnswerPath(out, buffer, size);
}

DWORD SimFiles::GetShortPathNameA(const char* longPath, char* buffer, DWORD size, DWORD* error) {
    return OtherName(longPath, buffer, size, error, os::kErrorBadPathname, true);
}

DWORD SimFiles::GetFullPathNameA(const char* path, char* buffer, DWORD size, DWORD* error) {
    if (path == nullptr || *path == '\0') {
        if (error) {
            *error = path == nullptr ? os::kErrorInvalidParameter : os::kErrorInvalidName;
        }
        return 0;
    }
    std::string full;
    if ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
        full = path;  // a network path is already full; this machine has none to fold
        for (char& c : full) {
            c = c == '/' ? '\\' : c;
        }
    } else {
        full = m_.FullPath(path);
        // The drive letter keeps the case it was written in.
        if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
            full[0] = path[0];
        }
    }
    // The ANSI call refuses a full form that a path buffer cannot hold.
    if (full.size() >= kMaxPath) {
        if (error) {
            *error = os::kErrorFilenameExcedRange;
        }
        return 0;
    }
    return AnswerPath(full, buffer, size);
}

DWORD SimFiles::GetLongPathNameA(const char* shortPath, char* buffer, DWORD size, DWORD* error) {
    return OtherName(shortPath, buffer, size, error, os::kErrorPathNotFound, false);
}

DWORD SimFiles::ListFolderNames(const char* directory, std::vector<std::string>* names) {
    if (directory == nullptr || names == nullptr) {
        return os::kErrorInvalidParameter;
    }
    const std::string pattern = std::string(directory) + "\\*";
    if (TooLongForAnsi(pattern.c_str())) {
        return os::kErrorFilenameExcedRange;
    }
    const ResolvedPath r = m_.Resolve(directory);
    if (r.error != 0) {
        return r.error;
    }
    if (!r.exists || !r.isDirectory) {
        return os::kErrorPathNotFound;
    }
    std::error_code ec;
    for (std::filesystem::directory_iterator it(r.host, ec), end; !ec && it != end;
         it.increment(ec)) {
        names->push_back(HostNameToAnsi(it->path().filename().string()));
    }
    return ec ? os::kErrorAccessDenied : os::kErrorSuccess;
}

DWORD SimFiles::SetFileAttributesA(const char* path, DWORD attributes) {
    ResolvedPath r;
    if (const DWORD e = ResolveExisting(m_, path, &r); e != os::kErrorSuccess) {
        return e;
    }
    // What the machine keeps beyond directory-or-file; "normal" is none.
    constexpr DWORD kKept =
        os::kFileAttributeReadOnly | os::kFileAttributeHidden | os::kFileAttributeSystem;
    m_.SetExtraAttributes(r.host, attributes & kKept);
    return os::kErrorSuccess;
}

DWORD SimFiles::CreateFileAndClose(const char* path, DWORD access, DWORD shareMode,
                                   DWORD disposition) {
    if (path == nullptr) {
        return os::kErrorInvalidParameter;
    }
    if (TooLongForAnsi(path)) {
        return os::kErrorFilenameExcedRange;
    }
    ResolvedPath r = m_.Resolve(path);
    // A file to be made only when new is found first, by any name.
    if (disposition == os::kCreateNew && m_.NamesFileWithSeparator(path, r)) {
        return os::kErrorFileExists;
    }
    // Opening a missing "name\" only to find it answers 2, as any missing file.
    if (!(r.error == 0 && !r.exists && disposition == os::kOpenExisting)) {
        if (const DWORD e = SeparatorAfterFileName(m_, path, r); e != 0) {
            return e;
        }
    }
    if (r.error != 0) {
        return r.error;
    }
    if (r.exists) {
        if (disposition == os::kCreateNew) {
            return os::kErrorFileExists;
        }
        if (r.isDirectory) {
            return os::kErrorAccessDenied;
        }
        const bool writes = (access & os::kGenericWrite) || disposition == os::kCreateAlways;
        if (writes && r.writeProtected) {
            return os::kErrorWriteProtect;
        }
        if (writes && (m_.ExtraAttributes(r.host) & os::kFileAttributeReadOnly)) {
            return os::kErrorAccessDenied;
        }
        DWORD needed = 0;
        if (access & os::kGenericRead) {
            needed |= os::kFileShareRead;
        }
        if (writes) {
            needed |= os::kFileShareWrite;
        }
        // The holders read the file: an opener that does not share reading
        // is refused as well.
        if (m_.InUse(r.host, needed) || (!(shareMode & os::kFileShareRead) && m_.IsHeld(r.host))) {
            return os::kErrorSharingViolation;
        }
        if (disposition == os::kCreateAlways) {
            if (const DWORD e = WriteHostFile(r.host, {}); e != os::kErrorSuccess) {
                m_.ForgetFile(r.host);
                return e;
            }
            m_.SetLastWriteTime(r.host, m_.NowUtc());
        }
        return os::kErrorSuccess;
    }
    if (disposition == os::kOpenExisting) {
        return os::kErrorFileNotFound;
    }
    if (r.writeProtected) {
        return os::kErrorWriteProtect;
    }
    if (const DWORD e = WriteHostFile(r.host, {}); e != os::kErrorSuccess) {
        return e;
    }
    m_.NoteEntryMade(r);
    m_.ForgetFile(r.host);
    m_.SetLastWriteTime(r.host, m_.NowUtc());
    return os::kErrorSuccess;
}

std::unique_ptr<os::IReadFile> SimFiles::OpenForRead(const char* path, DWORD shareMode,
                                                     DWORD* error) {
    auto fail = [error](DWORD e) {
        if (error) {
            *error = e;
        }
        return std::unique_ptr<os::IReadFile>();
    };
    if (path == nullptr) {
        return fail(os::kErrorInvalidParameter);
    }
    if (TooLongForAnsi(path)) {
        return fail(os::kErrorFilenameExcedRange);
    }
    ResolvedPath r;
    if (const DWORD e = m_.ResolveForRead(path, &r); e != os::kErrorSuccess) {
        return fail(e);
    }
    // The holders read the file: an opener that does not share reading is
    // refused.
    if (!(shareMode & os::kFileShareRead) && m_.IsHeld(r.host)) {
        return fail(os::kErrorSharingViolation);
    }
    std::FILE* f = std::fopen(r.host.string().c_str(), "rb");
    if (f == nullptr) {
        return fail(os::kErrorAccessDenied);
    }
    return std::make_unique<SimReadFile>(f);
}

std::unique_ptr<os::ITextReader> SimFiles::OpenTextForRead(const char* path, DWORD* error) {
    auto fail = [error](DWORD e) {
        if (error) {
            *error = e;
        }
        return std::unique_ptr<os::ITextReader>();
    };
    if (path == nullptr) {
        return fail(os::kErrorInvalidParameter);
    }
    ResolvedPath r;
    if (const DWORD e = m_.ResolveForRead(path, &r); e != os::kErrorSuccess) {
        return fail(e);
    }
    std::FILE* f = std::fopen(r.host.string().c_str(), "rb");
    if (f == nullptr) {
        return fail(os::kErrorAccessDenied);
    }
    return std::make_unique<SimTextReader>(f);
}

}  // namespace zor::sim
