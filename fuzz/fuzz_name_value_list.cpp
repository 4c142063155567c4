// Name=value lists: entries only within the array, names and values
// terminated within their 255 characters.
#include <vector>

#include "fuzz_support.h"
#include "base/section_text.h"

// Runs one parse into an array of 0 to 7 entries, with a starting count of 0 to 9 that may already
// exceed it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zor;
    fuzz::PrepareRun();
    fuzz::Split in = fuzz::SplitInput(data, size);
    std::vector<NameValueEntry> entries(in.capacity, NameValueEntry{});
    int32_t count = in.count;
    const int32_t n =
        ParseNameValueList(in.text.data(), static_cast<int32_t>(in.text.size()),
                           entries.empty() ? nullptr : entries.data(), &count, in.capacity);
    ZOR_FUZZ_CHECK(n >= -1);
    // A failure (-1) must not move the count.
    ZOR_FUZZ_CHECK(count == in.count + (n > 0 ? n : 0));
    // A count that began past the capacity is allowed as long as nothing was added.
    if (n > 0) {
        ZOR_FUZZ_CHECK(count <= in.capacity);
    }
    for (const NameValueEntry& e : entries) {
        ZOR_FUZZ_CHECK(fuzz::Terminated(e.name) && fuzz::Terminated(e.value));
    }
    return 0;
}
