#include "files/version_resource.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace zor {

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVsVersionInfo = 1;  // the resource's name
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr size_t kFixedInfoOffset = 40;  // 6 bytes of header and 32 of key, padded
constexpr size_t kBlockHead = kFixedInfoOffset + sizeof(os::VsFixedFileInfo);
// The loader's limit on sections; more is no image the system maps.
constexpr uint32_t kMaxSections = 96;
// A file offset of section data the loader takes as it stands.
constexpr uint32_t kRawAlignment = 0x200;
// Resource directory entries followed before the reader gives up.
constexpr uint32_t kMaxEntries = 4096;

uint32_t U16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
uint32_t U32(const unsigned char* p) {
    return U16(p) | (U16(p + 2) << 16);
}

struct Section {
    uint32_t rva;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

class Image {
  public:
    explicit Image(ImageBytes& bytes) : b_(bytes), size_(bytes.Size()) {}

    uint64_t size() const { return size_; }

    // length bytes at a file offset, wholly inside the file.
    bool At(uint64_t offset, size_t length, std::vector<unsigned char>* out) {
        if (offset > size_ || size_ - offset < length) {
            return false;
        }
        out->resize(length);
        return length == 0 || b_.Read(offset, out->data(), length);
    }

    // The file offset of length bytes at an RVA: they must lie in exactly
    // one section, within both its raw data and its virtual size (so that
    // no zero fill of the mapping is involved), and the section's raw data
    // wholly inside the file at an offset the loader takes as it stands.
    bool Place(uint32_t rva, uint32_t length, uint64_t* offset) const {
        const Section* found = nullptr;
        for (const Section& s : sections_) {
            const uint32_t extent = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
            if (rva >= s.rva && rva - s.rva < extent) {
                if (found != nullptr) {
                    return false;  // overlapping sections
                }
                found = &s;
            }
        }
        if (found == nullptr || found->virtualSize == 0 || found->rawOffset % kRawAlignment != 0 ||
            uint64_t{found->rawOffset} + found->rawSize > size_) {
            return false;
        }
        const uint64_t end = uint64_t{rva - found->rva} + length;
        if (end > found->rawSize || end > found->virtualSize) {
            return false;
        }
        *offset = uint64_t{found->rawOffset} + (rva - found->rva);
        return true;
    }

    std::vector<Section>& sections() { return sections_; }

  private:
    ImageBytes& b_;
    uint64_t size_;
    std::vector<Section> sections_;
};

// The one entry of a resource directory (at rva) that the system's lookup
// would take: id the wanted entry's id, or 0 for a directory that must hold
// exactly one entry of any id. False when it is not certain.
bool OnlyEntry(Image& image, uint32_t rva, uint32_t id, bool wholeDirectory, uint32_t* target) {
    std::vector<unsigned char> head;
    uint64_t at = 0;
    if (!image.Place(rva, 16, &at) || !image.At(at, 16, &head)) {
        return false;
    }
    const uint32_t named = U16(&head[12]);
    const uint32_t ids = U16(&head[14]);
    const uint32_t count = named + ids;
    if (count == 0 || count > kMaxEntries || (wholeDirectory && count != 1)) {
        return false;
    }
    std::vector<unsigned char> entries;
    if (!image.Place(rva + 16, 8 * count, &at) || !image.At(at, 8 * size_t{count}, &entries)) {
        return false;
    }
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t name = U32(&entries[8 * size_t{i}]);
        const uint32_t offset = U32(&entries[8 * size_t{i} + 4]);
        const bool isNamed = (name & 0x80000000u) != 0;
        if (i < named && !isNamed) {
            return false;  // named entries come first in a sound directory
        }
        if (i >= named && isNamed) {
            return false;
        }
        if (!isNamed && (id == 0 || name == id)) {
            if (found) {
                return false;  // the same id twice
            }
            found = true;
            *target = offset;
        }
    }
    return found;
}

}  // namespace

VersionReadResult ReadFixedFileInfo(ImageBytes& bytes, os::VsFixedFileInfo* info) {
    constexpr VersionReadResult kDefer = VersionReadResult::kDefer;
    Image image(bytes);
    std::vector<unsigned char> b;
    // DOS header, then the NT signature and file header.
    if (!image.At(0, 0x40, &b) || b[0] != 'M' || b[1] != 'Z') {
        return kDefer;
    }
    const uint32_t pe = U32(&b[0x3C]);
    if (!image.At(pe, 24, &b) || std::memcmp(b.data(), "PE\0\0", 4) != 0) {
        return kDefer;
    }
    const uint32_t sectionCount = U16(&b[6]);
    const uint32_t optionalSize = U16(&b[20]);
    if (sectionCount == 0 || sectionCount > kMaxSections) {
        return kDefer;
    }
    // The optional header up to the resource directory's entry.
    std::vector<unsigned char> optional;
    if (optionalSize < 2 || !image.At(uint64_t{pe} + 24, optionalSize, &optional)) {
        return kDefer;
    }
    size_t directories = 0;
    switch (U16(&optional[0])) {
        case 0x10B:  // PE32
            directories = 96;
            break;
        case 0x20B:  // PE32+
            directories = 112;
            break;
        default:
            return kDefer;
    }
    if (optionalSize < directories + 3 * 8 || U32(&optional[directories - 4]) < 3) {
        return kDefer;
    }
    const uint32_t sizeOfHeaders = U32(&optional[60]);
    const uint32_t resourceRva = U32(&optional[directories + 16]);
    const uint32_t resourceSize = U32(&optional[directories + 20]);
    if (resourceRva == 0 || resourceSize == 0) {
        return kDefer;  // no resources: the system may still look elsewhere
    }
    // The section table, inside the headers.
    const uint64_t table = uint64_t{pe} + 24 + optionalSize;
    const uint64_t tableEnd = table + 40 * uint64_t{sectionCount};
    if (tableEnd > sizeOfHeaders || !image.At(table, 40 * size_t{sectionCount}, &b)) {
        return kDefer;
    }
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const unsigned char* s = &b[40 * size_t{i}];
        image.sections().push_back(Section{U32(s + 12), U32(s + 8), U32(s + 16), U32(s + 20)});
    }
    // Type, name and language: one version resource, named as the system
    // asks for it, in one language.
    uint32_t names = 0, languages = 0, data = 0;
    if (!OnlyEntry(image, resourceRva, kRtVersion, false, &names) || !(names & kSubdirectory) ||
        !OnlyEntry(image, resourceRva + (names & ~kSubdirectory), kVsVersionInfo, true,
                   &languages) ||
        !(languages & kSubdirectory) ||
        !OnlyEntry(image, resourceRva + (languages & ~kSubdirectory), 0, true, &data) ||
        (data & kSubdirectory)) {
        return kDefer;
    }
    uint64_t at = 0;
    if (!image.Place(resourceRva + data, 16, &at) || !image.At(at, 16, &b)) {
        return kDefer;
    }
    const uint32_t dataRva = U32(&b[0]);
    const uint32_t dataSize = U32(&b[4]);
    if (dataSize < kBlockHead || dataSize > 0xFFFF || !image.Place(dataRva, dataSize, &at) ||
        !image.At(at, kBlockHead, &b)) {
        return kDefer;
    }
    // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO",
    // padding, then VS_FIXEDFILEINFO.
    static const char kKey[] = "VS_VERSION_INFO";
    const uint32_t length = U16(&b[0]);
    if (length < kBlockHead || length > dataSize || U16(&b[2]) != sizeof(os::VsFixedFileInfo) ||
        U16(&b[4]) != 0) {
        return kDefer;
    }
    for (size_t i = 0; i < sizeof kKey; ++i) {
        if (U16(&b[6 + 2 * i]) != static_cast<unsigned char>(kKey[i])) {
            return kDefer;
        }
    }
    os::VsFixedFileInfo fixed;
    std::memcpy(&fixed, &b[kFixedInfoOffset], sizeof fixed);
    if (fixed.dwSignature != os::kVsFixedFileInfoSignature) {
        return kDefer;
    }
    *info = fixed;
    return VersionReadResult::kFixedInfo;
}

namespace {

// A file's bytes through the platform's reads, a page at a time, so that
// the headers and the small resource directories cost one read each.
class PlatformImage : public ImageBytes {
  public:
    PlatformImage(os::IReadFile& file, uint64_t size) : f_(file), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* buffer, size_t size) override {
        if (failed_) {
            return false;
        }
        unsigned char* out = static_cast<unsigned char*>(buffer);
        while (size > 0) {
            const uint64_t page = offset / kPage;
            const std::vector<unsigned char>* p = Page(page);
            if (p == nullptr) {
                return false;
            }
            const size_t from = static_cast<size_t>(offset % kPage);
            if (from >= p->size()) {
                return false;
            }
            const size_t n = size < p->size() - from ? size : p->size() - from;
            std::memcpy(out, p->data() + from, n);
            out += n;
            offset += n;
            size -= n;
        }
        return true;
    }

  private:
    static constexpr size_t kPage = 4096;
    const std::vector<unsigned char>* Page(uint64_t page) {
        if (auto it = pages_.find(page); it != pages_.end()) {
            return &it->second;
        }
        std::vector<unsigned char> bytes(kPage);
        os::DWORD got = 0;
        if (f_.ReadAt(page * kPage, bytes.data(), kPage, &got) != os::kErrorSuccess) {
            failed_ = true;
            return nullptr;
        }
        // A short read inside the size the file gave means it changed.
        const uint64_t expected = size_ - page * kPage < kPage ? size_ - page * kPage : kPage;
        if (got != expected) {
            failed_ = true;
            return nullptr;
        }
        bytes.resize(got);
        return &pages_.emplace(page, std::move(bytes)).first->second;
    }
    os::IReadFile& f_;
    uint64_t size_;
    bool failed_ = false;
    std::map<uint64_t, std::vector<unsigned char>> pages_;
};

}  // namespace

VersionReadResult ReadFixedFileInfo(const char* path, os::VsFixedFileInfo* info) {
    if (path == nullptr || info == nullptr) {
        return VersionReadResult::kDefer;
    }
    os::DWORD error = 0;
    const std::unique_ptr<os::IReadFile> file =
        os::Files().OpenForRead(path, os::kFileShareRead, &error);
    if (!file) {
        return VersionReadResult::kDefer;
    }
    uint64_t size = 0;
    if (file->GetSize(&size) != os::kErrorSuccess) {
        return VersionReadResult::kDefer;
    }
    PlatformImage image(*file, size);
    return ReadFixedFileInfo(image, info);
}

}  // namespace zor
