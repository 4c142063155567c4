#include "platform/sim/sim_files.h"

#include <cstdio>
#include <string>
#include <system_error>

namespace zor::sim {

namespace fs = std::filesystem;

namespace {

// A host file opened in binary append mode that writes "\n" as "\r\n", as
// the Windows C runtime's text mode does.
class SimTextFile : public os::ITextFile {
public:
    explicit SimTextFile(std::FILE* f) : f_(f) {}
    ~SimTextFile() override { std::fclose(f_); }
    bool Write(const char* data, size_t size) override {
        std::string out;
        out.reserve(size + size / 8);
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                out += '\r';
            }
            out += data[i];
        }
        const bool ok = std::fwrite(out.data(), 1, out.size(), f_) == out.size();
        return std::fflush(f_) == 0 && ok;
    }

private:
    std::FILE* f_;
};

}  // namespace

DWORD SimFiles::GetFileAttributesA(const char* path, DWORD* attributes) {
    if (path == nullptr) {
        return os::kErrorInvalidParameter;
    }
    ResolvedPath r = m_.Resolve(path);
    if (r.error != 0) {
        return r.error;
    }
    if (!r.exists) {
        return os::kErrorFileNotFound;
    }
    DWORD a = m_.ExtraAttributes(r.host);
    a |= r.isDirectory ? os::kFileAttributeDirectory : os::kFileAttributeArchive;
    *attributes = a;
    return os::kErrorSuccess;
}

DWORD SimFiles::CreateDirectoryA(const char* path) {
    if (path == nullptr) {
        return os::kErrorInvalidParameter;
    }
    // A trailing separator names the same entry: "file\" exists as a file.
    std::string name(path);
    while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) {
        name.pop_back();
    }
    ResolvedPath r = m_.Resolve(name);
    if (r.error != 0) {
        return r.error;
    }
    if (r.exists) {
        return os::kErrorAlreadyExists;
    }
    std::error_code ec;
    if (!fs::create_directory(r.host, ec)) {
        return os::kErrorAccessDenied;
    }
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
    if (r.error != 0) {
        return fail(r.error);
    }
    if (r.isDirectory || (r.exists && (m_.ExtraAttributes(r.host) & os::kFileAttributeReadOnly))) {
        return fail(os::kErrorAccessDenied);
    }
    std::FILE* f = std::fopen(r.host.string().c_str(), "ab+");
    if (f == nullptr) {
        return fail(os::kErrorAccessDenied);
    }
    return std::make_unique<SimTextFile>(f);
}

}  // namespace zor::sim
