// Small PE images for tests: a DLL image whose only section holds a
// version resource, or none. The system's version functions read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zor::test {

// A PE32+ DLL image with a VS_VERSIONINFO resource whose fixed file info
// carries the file version a.b.c.d.
std::string MakeVersionedPe(uint16_t a, uint16_t b, uint16_t c, uint16_t d);

// The same image with a version resource under each of the names (ids),
// each in every one of the languages; the resource of name n and language l
// (counting from 0) carries the file version (n * languages + l + 1).0.0.0.
std::string MakePeWithVersionResources(const std::vector<uint32_t>& names,
                                       const std::vector<uint32_t>& languages);
// The same image with a version resource in several languages (its
// language directory in the order given), each with its own file version.
struct LanguageVersion {
    uint16_t language;
    uint16_t a, b, c, d;
};
std::string MakeMultiLanguagePe(const std::vector<LanguageVersion>& languages);

// The same image without a version resource (its resource section holds
// an unrelated resource type).
std::string MakeUnversionedPe();

}  // namespace zor::test
