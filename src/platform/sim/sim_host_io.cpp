/*
 * Writes whole host files and turns a host failure into a Win32 error. CopyHostFile and
 * WriteHostFile both send their bytes through a HostWriter, which remembers the first errno and
 * ignores later writes. Its Finish has to be called last: it closes the file, removes a cut one
 * and gives the answer.
 */
#include "platform/sim/sim_host_io.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace zor::sim {

namespace fs = std::filesystem;

os::DWORD Win32ErrorOfHost(int hostErrno) {
    switch (hostErrno) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return os::kErrorDiskFull;
        case EIO:
            return os::kErrorIoDevice;
        case ENAMETOOLONG:
            return os::kErrorFileNotFound;
        default:
            return os::kErrorAccessDenied;
    }
}

namespace {

// A host file written without the C library's buffer, so that every
// failure is seen at the write that meets it. The first errno is kept.
class HostWriter {
  public:
    explicit HostWriter(const fs::path& host) : host_(host) {
        // errno is cleared first so that a value left by an earlier call is not taken for this
        // failure; if fopen sets none, EACCES stands in and becomes access denied.
        errno = 0;
        f_ = std::fopen(host.string().c_str(), "wb");
        if (f_ == nullptr) {
            error_ = errno != 0 ? errno : EACCES;
            return;
        }
        std::setvbuf(f_, nullptr, _IONBF, 0);
    }
    HostWriter(const HostWriter&) = delete;
    HostWriter& operator=(const HostWriter&) = delete;
    ~HostWriter() {
        if (f_ != nullptr) {
            std::fclose(f_);
        }
    }
    bool opened() const { return f_ != nullptr; }
    bool failed() const { return error_ != 0; }
    void Write(const char* data, size_t size) {
        if (error_ != 0 || size == 0) {
            return;
        }
        errno = 0;
        if (std::fwrite(data, 1, size, f_) != size) {
            error_ = errno != 0 ? errno : EIO;
        }
    }
    void Fail(int hostErrno) {
        if (error_ == 0) {
            error_ = hostErrno;
        }
    }
    // Closes the file: 0, or the Win32 error of the first failure, the cut
    // file removed then.
    os::DWORD Finish() {
        if (f_ != nullptr) {
            errno = 0;
            // Closing can fail too, and that counts as a failed write.
            if (std::fclose(f_) != 0) {
                Fail(errno != 0 ? errno : EIO);
            }
            f_ = nullptr;
        } else {
            return Win32ErrorOfHost(error_);  // nothing was made or emptied
        }
        if (error_ == 0) {
            return os::kErrorSuccess;
        }
        // The outcome of the removal is dropped, so the caller gets the error that cut the file.
        std::error_code ec;
        fs::remove(host_, ec);
        return Win32ErrorOfHost(error_);
    }

  private:
    fs::path host_;
    std::FILE* f_ = nullptr;
    int error_ = 0;
};

}  // namespace

os::DWORD CopyHostFile(const fs::path& from, const fs::path& to) {
    errno = 0;
    std::FILE* in = std::fopen(from.string().c_str(), "rb");
    if (in == nullptr) {
        return Win32ErrorOfHost(errno != 0 ? errno : EACCES);
    }
    // The target is opened only after the source, so a source that cannot be opened leaves an
    // existing target untouched.
    HostWriter out(to);
    std::vector<char> buffer(out.opened() ? 1 << 16 : 0);
    while (out.opened() && !out.failed()) {
        errno = 0;
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n == 0) {
            // A count of 0 means the end or a failure. Without Fail here, a read error would pass
            // for a complete copy.
            if (std::ferror(in)) {
                out.Fail(errno != 0 ? errno : EIO);
            }
            break;
        }
        out.Write(buffer.data(), n);
    }
    std::fclose(in);
    return out.Finish();
}

os::DWORD WriteHostFile(const fs::path& host, std::string_view bytes) {
    HostWriter out(host);
    if (out.opened()) {
        out.Write(bytes.data(), bytes.size());
    }
    return out.Finish();
}

}  // namespace zor::sim
