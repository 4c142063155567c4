#include "platform/sim/sim_versions.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace zor::sim {

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFirst = 0xFFFFFFFFu;  // no id: a directory's first entry
constexpr uint32_t kLangNeutral = 0x0000;
constexpr uint32_t kLangEnglishUs = 0x0409;
constexpr uint32_t kLangEnglish = 0x0009;
constexpr size_t kValueOffset = 40;  // 6 bytes of header and 32 of key, padded
constexpr size_t kBlockSlack = kValueOffset + sizeof(os::VsFixedFileInfo);

// A file's bytes read on demand, a page at a time, so that the resource of
// an image is found reading only the headers, the resource directory and
// the resource itself. Shaped like the std::string of a whole image (size,
// bytes, substr).
class PagedFile {
  public:
    // knownSize: the file's size as its lookup just saw it, or -1.
    PagedFile(const std::filesystem::path& host, int64_t knownSize) {
#ifndef _WIN32
        fd_ = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ >= 0 && knownSize >= 0) {
            size_ = static_cast<size_t>(knownSize);
            open_ = true;
        } else if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
            size_ = static_cast<size_t>(st.st_size);
            open_ = true;
        }
#else
        (void)knownSize;  // the stream's own end is asked instead
        f_ = std::fopen(host.string().c_str(), "rb");
        if (f_ != nullptr) {
            // Unbuffered: every read is one read of exactly the bytes asked for.
            std::setvbuf(f_, nullptr, _IONBF, 0);
            if (_fseeki64(f_, 0, SEEK_END) == 0) {
                const int64_t end = _ftelli64(f_);
                size_ = static_cast<size_t>(end);
                open_ = end >= 0;
            }
        }
#endif
    }
    ~PagedFile() {
#ifndef _WIN32
        if (fd_ >= 0) {
            ::close(fd_);
        }
#else
        if (f_ != nullptr) {
            std::fclose(f_);
        }
#endif
    }
    PagedFile(const PagedFile&) = delete;
    PagedFile& operator=(const PagedFile&) = delete;

    bool open() const {
        return open_;
    }
    size_t size() const {
        return size_;
    }
    char operator[](size_t at) const {
        const size_t page = at / kPage;
        if (last_ == nullptr || page != lastPage_) {
            auto it = pages_.find(page);
            if (it == pages_.end()) {
                it = pages_.emplace(page, substr(page * kPage, kPage)).first;
            }
            last_ = &it->second;
            lastPage_ = page;
        }
        const size_t offset = at % kPage;
        return offset < last_->size() ? (*last_)[offset] : '\0';
    }
    std::string substr(size_t at, size_t length) const {
        if (at >= size_) {
            return std::string();
        }
        std::string out(length < size_ - at ? length : size_ - at, '\0');
        // Bytes within a page already read are taken from it.
        if (auto it = pages_.find(at / kPage);
            it != pages_.end() && at % kPage + out.size() <= it->second.size()) {
            return it->second.substr(at % kPage, out.size());
        }
        size_t got = 0;
#ifndef _WIN32
        while (got < out.size()) {
            const ssize_t n =
                ::pread(fd_, &out[got], out.size() - got, static_cast<off_t>(at + got));
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
#else
        if (_fseeki64(f_, static_cast<int64_t>(at), SEEK_SET) == 0) {
            got = std::fread(&out[0], 1, out.size(), f_);
        }
#endif
        out.resize(got);
        return out;
    }

  private:
    static constexpr size_t kPage = 4096;
#ifndef _WIN32
    int fd_ = -1;
#else
    std::FILE* f_ = nullptr;
#endif
    size_t size_ = 0;
    bool open_ = false;
    mutable std::map<size_t, std::string> pages_;
    mutable const std::string* last_ = nullptr;  // the page read last, lastPage_
    mutable size_t lastPage_ = 0;
};

template <typename Image>
class Reader {
  public:
    explicit Reader(const Image& bytes) : b_(bytes) {}
    bool U16(size_t at, uint32_t* v) const {
        if (at > b_.size() || b_.size() - at < 2) {
            return false;
        }
        *v = Byte(at) | (Byte(at + 1) << 8);
        return true;
    }
    bool U32(size_t at, uint32_t* v) const {
        uint32_t lo, hi;
        if (!U16(at, &lo) || !U16(at + 2, &hi)) {
            return false;
        }
        *v = lo | (hi << 16);
        return true;
    }

  private:
    uint32_t Byte(size_t at) const { return static_cast<unsigned char>(b_[at]); }
    const Image& b_;
};

struct Section {
    uint32_t rva;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

}  // namespace

namespace {

template <typename Image>
std::optional<std::string> FindIn(const Image& image) {
    Reader<Image> r(image);
    uint32_t v = 0;
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        return std::nullopt;
    }
    uint32_t pe = 0;
    if (!r.U32(0x3C, &pe) || !r.U32(pe, &v) || v != 0x00004550) {  // "PE\0\0"
        return std::nullopt;
    }
    uint32_t sections = 0, optionalSize = 0, magic = 0;
    if (!r.U16(pe + 6, &sections) || !r.U16(pe + 20, &optionalSize) || !r.U16(pe + 24, &magic)) {
        return std::nullopt;
    }
    const size_t optional = pe + 24;
    size_t directories;
    if (magic == 0x10B) {
        directories = optional + 96;
    } else if (magic == 0x20B) {
        directories = optional + 112;
    } else {
        return std::nullopt;
    }
    uint32_t count = 0;
    if (!r.U32(directories - 4, &count) || count < 3) {
        return std::nullopt;
    }
    uint32_t resourceRva = 0, resourceSize = 0;
    if (!r.U32(directories + 16, &resourceRva) || !r.U32(directories + 20, &resourceSize) ||
        resourceRva == 0) {
        return std::nullopt;
    }
    // The system reads a resource only from a section whose raw data lie
    // wholly in the file; for the image's last section the file's size is
    // taken up to the next multiple of 512 bytes (the bytes beyond its end
    // read as zeros), whatever the image's file alignment (measured with
    // 0x200 and 0x1000).
    constexpr uint64_t kMappedUnit = 512;
    const uint64_t mapped = (uint64_t{image.size()} + kMappedUnit - 1) / kMappedUnit * kMappedUnit;
    uint64_t lastRaw = 0;  // where the last section's raw data start
    std::vector<Section> table;
    const size_t first = optional + optionalSize;
    for (uint32_t i = 0; i < sections; ++i) {
        Section s{};
        const size_t at = first + 40 * static_cast<size_t>(i);
        if (!r.U32(at + 8, &s.virtualSize) || !r.U32(at + 12, &s.rva) ||
            !r.U32(at + 16, &s.rawSize) || !r.U32(at + 20, &s.rawOffset)) {
            return std::nullopt;
        }
        if (s.rawSize != 0 && s.rawOffset > lastRaw) {
            lastRaw = s.rawOffset;
        }
        table.push_back(s);
    }
    // File offset of an RVA, or npos.
    const uint64_t fileSize = image.size();
    auto offsetOf = [&table, mapped, lastRaw, fileSize](uint32_t rva, uint32_t length) -> size_t {
        for (const Section& s : table) {
            const uint32_t extent = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
            if (rva >= s.rva && rva - s.rva < extent) {
                const uint64_t off = static_cast<uint64_t>(s.rawOffset) + (rva - s.rva);
                const uint64_t limit = s.rawOffset == lastRaw ? mapped : fileSize;
                if (uint64_t{s.rawOffset} + s.rawSize <= limit &&
                    rva - s.rva + uint64_t{length} <= s.rawSize) {
                    return static_cast<size_t>(off);
                }
                return std::string::npos;
            }
        }
        return std::string::npos;
    };
    const size_t root = offsetOf(resourceRva, 16);
    if (root == std::string::npos) {
        return std::nullopt;
    }
    // Entry of a directory at offset dir (relative to the resource root)
    // with the given id, or the first entry when id is kFirst.
    auto entry = [&](uint32_t dir, uint32_t id, uint32_t* target) -> bool {
        uint32_t named = 0, ids = 0;
        const size_t at = root + dir;
        if (!r.U16(at + 12, &named) || !r.U16(at + 14, &ids)) {
            return false;
        }
        for (uint32_t i = 0; i < named + ids; ++i) {
            uint32_t name = 0, offset = 0;
            if (!r.U32(at + 16 + 8 * static_cast<size_t>(i), &name) ||
                !r.U32(at + 20 + 8 * static_cast<size_t>(i), &offset)) {
                return false;
            }
            if (id == kFirst || (!(name & 0x80000000u) && name == id)) {
                *target = offset;
                return true;
            }
        }
        return false;
    };
    uint32_t names = 0, languages = 0, data = 0;
    if (!entry(0, kRtVersion, &names) || !(names & 0x80000000u) ||
        !entry(names & 0x7FFFFFFFu, kFirst, &languages) || !(languages & 0x80000000u)) {
        return std::nullopt;
    }
    // The block of the first language of the system's order that the
    // resource has: neutral, the machine's own (English, United States),
    // English without a sublanguage; else the directory's first.
    const uint32_t dir = languages & 0x7FFFFFFFu;
    if (!entry(dir, kLangNeutral, &data) && !entry(dir, kLangEnglishUs, &data) &&
        !entry(dir, kLangEnglish, &data) && !entry(dir, kFirst, &data)) {
        return std::nullopt;
    }
    if (data & 0x80000000u) {
        return std::nullopt;
    }
    uint32_t dataRva = 0, dataSize = 0;
    if (!r.U32(root + data, &dataRva) || !r.U32(root + data + 4, &dataSize)) {
        return std::nullopt;
    }
    const size_t start = offsetOf(dataRva, dataSize);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    std::string block = image.substr(start, dataSize);
    block.resize(dataSize, '\0');  // what lies beyond the file's end reads as zeros
    return block;
}

}  // namespace

std::optional<std::string> FindVersionResource(const std::string& image) {
    return FindIn(image);
}

DWORD SimVersions::ReadVersionResource(const char* path, std::string* resource) {
    if (path == nullptr) {
        return os::kErrorInvalidParameter;
    }
    ResolvedPath r;
    if (const DWORD e = m_.ResolveForRead(path, &r); e != os::kErrorSuccess) {
        return e;
    }
    const PagedFile image(r.host, r.hostSize);
    if (!image.open()) {
        return os::kErrorAccessDenied;
    }
    auto found = FindIn(image);
    if (!found) {
        return os::kErrorResourceDataNotFound;
    }
    *resource = std::move(*found);
    return os::kErrorSuccess;
}

DWORD SimVersions::GetFileVersionInfoSizeA(const char* path, DWORD* error) {
    std::string resource;
    const DWORD e = ReadVersionResource(path, &resource);
    if (e != os::kErrorSuccess) {
        if (error) {
            *error = e;
        }
        return 0;
    }
    // Room behind the resource (zero-filled), as the system also asks for
    // more than the resource holds: a short resource then reads as having
    // no fixed information instead of reading past the block.
    return static_cast<DWORD>(resource.size() + kBlockSlack);
}

DWORD SimVersions::GetFileVersionInfoA(const char* path, DWORD size, void* data) {
    if (data == nullptr) {
        return os::kErrorInvalidParameter;
    }
    std::string resource;
    const DWORD e = ReadVersionResource(path, &resource);
    if (e != os::kErrorSuccess) {
        return e;
    }
    std::memset(data, 0, size);
    std::memcpy(data, resource.data(), resource.size() < size ? resource.size() : size);
    return os::kErrorSuccess;
}

bool SimVersions::QueryFixedFileInfo(const void* block, os::VsFixedFileInfo* info) {
    if (block == nullptr || info == nullptr) {
        return false;
    }
    // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO",
    // padding to 32 bits, then the value.
    const unsigned char* p = static_cast<const unsigned char*>(block);
    const uint32_t length = p[0] | (p[1] << 8);
    const uint32_t valueLength = p[2] | (p[3] << 8);
    if (valueLength < sizeof(os::VsFixedFileInfo) ||
        length < kValueOffset + sizeof(os::VsFixedFileInfo)) {
        return false;
    }
    std::memcpy(info, p + kValueOffset, sizeof *info);
    return info->dwSignature == os::kVsFixedFileInfoSignature;
}

}  // namespace zor::sim
