#include "support/pe_fixture.h"

#include <cstring>
#include <utility>
#include <vector>

namespace zor::test {

namespace {

class Bytes {
  public:
    void U16(uint32_t v) {
        b_.push_back(static_cast<char>(v & 0xFF));
        b_.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Raw(const char* s, size_t n) { b_.append(s, n); }
    void Pad(size_t to) {
        if (b_.size() < to) {
            b_.append(to - b_.size(), '\0');
        }
    }
    void Align(size_t a) { Pad((b_.size() + a - 1) / a * a); }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    void Put16(size_t at, uint32_t v) {
        b_[at] = static_cast<char>(v & 0xFF);
        b_[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    size_t size() const { return b_.size(); }
    std::string& str() { return b_; }

  private:
    std::string b_;
};

void WideKey(Bytes& out, const char* key) {
    for (const char* p = key; *p; ++p) {
        out.U16(static_cast<unsigned char>(*p));
    }
    out.U16(0);
}

// VS_VERSIONINFO with its VS_FIXEDFILEINFO and one empty StringFileInfo-free
// VarFileInfo child naming the language, as resource compilers write it.
std::string VersionBlock(uint32_t ms, uint32_t ls) {
    Bytes v;
    v.U16(0);   // wLength, patched below
    v.U16(52);  // wValueLength: sizeof(VS_FIXEDFILEINFO)
    v.U16(0);   // wType: binary
    WideKey(v, "VS_VERSION_INFO");
    v.Align(4);
    v.U32(0xFEEF04BD);  // dwSignature
    v.U32(0x00010000);  // dwStrucVersion
    v.U32(ms);          // dwFileVersionMS
    v.U32(ls);          // dwFileVersionLS
    v.U32(ms);          // dwProductVersionMS
    v.U32(ls);          // dwProductVersionLS
    v.U32(0x3F);        // dwFileFlagsMask
    v.U32(0);           // dwFileFlags
    v.U32(0x00040004);  // dwFileOS: VOS_NT_WINDOWS32
    v.U32(2);           // dwFileType: VFT_DLL
    v.U32(0);           // dwFileSubtype
    v.U32(0);           // dwFileDateMS
    v.U32(0);           // dwFileDateLS
    v.Align(4);
    // VarFileInfo { Var "Translation" = 0x0409, 1252 }
    const size_t varFileInfo = v.size();
    v.U16(0);
    v.U16(0);
    v.U16(1);
    WideKey(v, "VarFileInfo");
    v.Align(4);
    const size_t var = v.size();
    v.U16(0);
    v.U16(4);
    v.U16(0);
    WideKey(v, "Translation");
    v.Align(4);
    v.U16(0x0409);
    v.U16(1252);
    v.Put16(var, static_cast<uint32_t>(v.size() - var));
    v.Put16(varFileInfo, static_cast<uint32_t>(v.size() - varFileInfo));
    v.Put16(0, static_cast<uint32_t>(v.size()));
    return v.str();
}

// A resource directory of one type and one name (id 1) in several
// languages, in the order given, each language's data placed behind the
// directories; rva is the section's address.
std::string ResourceSection(uint32_t type,
                            const std::vector<std::pair<uint16_t, std::string>>& languages,
                            uint32_t rva) {
    Bytes r;
    auto header = [&r](size_t entries) {
        r.U32(0);                               // Characteristics
        r.U32(0);                               // TimeDateStamp
        r.U16(0);                               // MajorVersion
        r.U16(0);                               // MinorVersion
        r.U16(0);                               // NumberOfNamedEntries
        r.U16(static_cast<uint32_t>(entries));  // NumberOfIdEntries
    };
    const uint32_t n = static_cast<uint32_t>(languages.size());
    header(1);
    r.U32(type);
    r.U32(0x80000000u | 24);  // type -> name directory at 24
    header(1);
    r.U32(1);
    r.U32(0x80000000u | 48);  // name -> language directory at 48
    header(n);
    const uint32_t entries = 48 + 16 + 8 * n;  // the data entries, 16 bytes each
    for (uint32_t i = 0; i < n; ++i) {
        r.U32(languages[i].first);
        r.U32(entries + 16 * i);
    }
    uint32_t at = entries + 16 * n;
    for (const auto& [language, data] : languages) {
        r.U32(rva + at);  // data RVA
        r.U32(static_cast<uint32_t>(data.size()));
        r.U32(0);  // CodePage
        r.U32(0);  // Reserved
        at += static_cast<uint32_t>((data.size() + 7) / 8 * 8);
    }
    for (const auto& [language, data] : languages) {
        r.Raw(data.data(), data.size());
        r.Align(8);
    }
    return r.str();
}

// A resource directory of RT_VERSION whose name directory holds the given
// names, each with the given languages; resource i of the list (names
// outer, languages inner) carries file version major i+1.
std::string VersionResourcesSection(const std::vector<uint32_t>& names,
                                    const std::vector<uint32_t>& languages, uint32_t rva) {
    Bytes r;
    auto header = [&r](uint32_t ids) {
        r.U32(0);
        r.U32(0);
        r.U16(0);
        r.U16(0);
        r.U16(0);  // NumberOfNamedEntries
        r.U16(ids);
    };
    const uint32_t nameDir = 24;
    const uint32_t langDir0 = nameDir + 16 + 8 * static_cast<uint32_t>(names.size());
    const uint32_t langDirSize = 16 + 8 * static_cast<uint32_t>(languages.size());
    const uint32_t entries0 = langDir0 + langDirSize * static_cast<uint32_t>(names.size());
    const uint32_t count = static_cast<uint32_t>(names.size() * languages.size());
    const uint32_t data0 = entries0 + 16 * count;
    std::vector<std::string> blocks;
    for (uint32_t i = 0; i < count; ++i) {
        blocks.push_back(VersionBlock((i + 1) << 16, 0));
    }
    header(1);
    r.U32(16);
    r.U32(0x80000000u | nameDir);
    header(static_cast<uint32_t>(names.size()));
    for (size_t n = 0; n < names.size(); ++n) {
        r.U32(names[n]);
        r.U32(0x80000000u | (langDir0 + langDirSize * static_cast<uint32_t>(n)));
    }
    for (size_t n = 0; n < names.size(); ++n) {
        header(static_cast<uint32_t>(languages.size()));
        for (size_t l = 0; l < languages.size(); ++l) {
            r.U32(languages[l]);
            r.U32(entries0 + 16 * static_cast<uint32_t>(n * languages.size() + l));
        }
    }
    uint32_t at = data0;
    for (uint32_t i = 0; i < count; ++i) {
        r.U32(rva + at);
        r.U32(static_cast<uint32_t>(blocks[i].size()));
        r.U32(0);
        r.U32(0);
        at += static_cast<uint32_t>((blocks[i].size() + 3) / 4 * 4);
    }
    for (const std::string& b : blocks) {
        r.Raw(b.data(), b.size());
        r.Align(4);
    }
    return r.str();
}

std::string ResourceSection(uint32_t type, const std::string& data, uint32_t rva) {
    return ResourceSection(type, {{0x0409, data}}, rva);
}

std::string MakeImage(const std::string& rsrc) {
    constexpr uint32_t kFileAlign = 0x200;
    constexpr uint32_t kSectionAlign = 0x1000;
    constexpr uint32_t kRsrcRva = 0x1000;
    const uint32_t rawSize =
        static_cast<uint32_t>((rsrc.size() + kFileAlign - 1) / kFileAlign * kFileAlign);
    const uint32_t virtualSize = static_cast<uint32_t>(rsrc.size());
    const uint32_t imageSize =
        kRsrcRva + (virtualSize + kSectionAlign - 1) / kSectionAlign * kSectionAlign;
    Bytes pe;
    // DOS header: "MZ" and e_lfanew.
    pe.Raw("MZ", 2);
    pe.Pad(0x3C);
    pe.U32(0x40);
    pe.Pad(0x40);
    pe.Raw("PE\0\0", 4);
    // IMAGE_FILE_HEADER
    pe.U16(0x8664);  // AMD64
    pe.U16(1);       // NumberOfSections
    pe.U32(0);       // TimeDateStamp
    pe.U32(0);       // PointerToSymbolTable
    pe.U32(0);       // NumberOfSymbols
    pe.U16(240);     // SizeOfOptionalHeader (PE32+)
    pe.U16(0x2022);  // EXECUTABLE_IMAGE | LARGE_ADDRESS_AWARE | DLL
    // IMAGE_OPTIONAL_HEADER64
    pe.U16(0x20B);
    pe.U16(0x000E);          // linker version
    pe.U32(0);               // SizeOfCode
    pe.U32(rawSize);         // SizeOfInitializedData
    pe.U32(0);               // SizeOfUninitializedData
    pe.U32(0);               // AddressOfEntryPoint: none
    pe.U32(0);               // BaseOfCode
    pe.U64(0x180000000ull);  // ImageBase
    pe.U32(kSectionAlign);
    pe.U32(kFileAlign);
    pe.U16(6);  // OS version
    pe.U16(0);
    pe.U16(0);  // image version
    pe.U16(0);
    pe.U16(6);  // subsystem version
    pe.U16(0);
    pe.U32(0);  // Win32VersionValue
    pe.U32(imageSize);
    pe.U32(kFileAlign);  // SizeOfHeaders
    pe.U32(0);           // CheckSum
    pe.U16(2);           // Subsystem: GUI
    pe.U16(0x0160);      // DllCharacteristics: DYNAMIC_BASE | NX_COMPAT | HIGH_ENTROPY_VA
    pe.U64(0x100000);    // stack reserve
    pe.U64(0x1000);      // stack commit
    pe.U64(0x100000);    // heap reserve
    pe.U64(0x1000);      // heap commit
    pe.U32(0);           // LoaderFlags
    pe.U32(16);          // NumberOfRvaAndSizes
    for (int i = 0; i < 16; ++i) {
        if (i == 2) {  // IMAGE_DIRECTORY_ENTRY_RESOURCE
            pe.U32(kRsrcRva);
            pe.U32(virtualSize);
        } else {
            pe.U32(0);
            pe.U32(0);
        }
    }
    // The section header.
    pe.Raw(".rsrc\0\0\0", 8);
    pe.U32(virtualSize);
    pe.U32(kRsrcRva);
    pe.U32(rawSize);
    pe.U32(kFileAlign);  // PointerToRawData
    pe.U32(0);
    pe.U32(0);
    pe.U16(0);
    pe.U16(0);
    pe.U32(0x40000040);  // INITIALIZED_DATA | MEM_READ
    pe.Pad(kFileAlign);
    pe.Raw(rsrc.data(), rsrc.size());
    pe.Pad(kFileAlign + rawSize);
    return pe.str();
}

}  // namespace

std::string MakeVersionedPe(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const uint32_t ms = (static_cast<uint32_t>(a) << 16) | b;
    const uint32_t ls = (static_cast<uint32_t>(c) << 16) | d;
    return MakeImage(ResourceSection(16, VersionBlock(ms, ls), 0x1000));
}

std::string MakePeWithVersionResources(const std::vector<uint32_t>& names,
                                       const std::vector<uint32_t>& languages) {
    return MakeImage(VersionResourcesSection(names, languages, 0x1000));
}

std::string MakeMultiLanguagePe(const std::vector<LanguageVersion>& languages) {
    std::vector<std::pair<uint16_t, std::string>> blocks;
    for (const LanguageVersion& l : languages) {
        blocks.emplace_back(l.language, VersionBlock((static_cast<uint32_t>(l.a) << 16) | l.b,
                                                     (static_cast<uint32_t>(l.c) << 16) | l.d));
    }
    return MakeImage(ResourceSection(16, blocks, 0x1000));
}

std::string MakeUnversionedPe() {
    // An RT_RCDATA (10) resource of a few bytes in place of the version.
    return MakeImage(ResourceSection(10, std::string("fixture\0", 8), 0x1000));
}

}  // namespace zor::test
