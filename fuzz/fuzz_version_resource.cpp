// The one read of a version resource over any bytes: it never reads out of
// bounds, and where it answers, the simulated machine's reader of the same
// image (the system's rules) finds the same fixed file information. Read
// from memory and from a file of the machine, it answers the same.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/version_resource.h"
#include "fuzz_support.h"
#include "platform/sim/sim_versions.h"
#include "support/memory_image.h"

using zor::test::MemoryImage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zor;
    fuzz::Machine::Get();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MemoryImage image(bytes);
    os::VsFixedFileInfo info{};
    const VersionReadResult r = ReadFixedFileInfo(image, &info);

    const char* path = "C:\\image.dll";
    fuzz::Machine::Get().sim().WriteFile(path, bytes);
    os::VsFixedFileInfo fromFile{};
    ZOR_FUZZ_CHECK(ReadFixedFileInfo(path, &fromFile) == r);
    if (r != VersionReadResult::kFixedInfo) {
        return 0;
    }
    ZOR_FUZZ_CHECK(std::memcmp(&info, &fromFile, sizeof info) == 0);
    const std::optional<std::string> found = sim::FindVersionResource(bytes);
    ZOR_FUZZ_CHECK(found.has_value());
    std::vector<unsigned char> block(found->begin(), found->end());
    block.resize(block.size() + 40 + sizeof(os::VsFixedFileInfo), 0);
    os::VsFixedFileInfo reference{};
    ZOR_FUZZ_CHECK(os::Versions().QueryFixedFileInfo(block.data(), &reference));
    ZOR_FUZZ_CHECK(std::memcmp(&info, &reference, sizeof info) == 0);
    return 0;
}
