// File sections: the parser stores only within the array, grows the count by
// its result, and leaves every text field terminated.
#include <vector>

#include "files/file_parser.h"
#include "fuzz_support.h"

// Makes one parser call per input. SplitInput gives a capacity of 0 to 7 and a starting count of 0
// to 9, so the count can be past the end of the array before parsing starts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zor;
    fuzz::PrepareRun();
    fuzz::Split in = fuzz::SplitInput(data, size);
    std::vector<FileData> records(in.capacity, FileData{});
    int32_t count = in.count;
    // With capacity 0 the parser gets a null array. A result of -1, like 0, must leave the count
    // unchanged.
    const int32_t n = ExtractFileDataFromSectionData(
        in.text.data(), static_cast<int32_t>(in.text.size()),
        records.empty() ? nullptr : records.data(), &count, in.capacity);
    ZOR_FUZZ_CHECK(n >= -1);
    ZOR_FUZZ_CHECK(count == in.count + (n > 0 ? n : 0));
    // Skipped when nothing was stored: capacity 3 with a starting count of 9 is a valid input, and
    // the count then stays 9.
    if (n > 0) {
        ZOR_FUZZ_CHECK(count <= in.capacity);
    }
    for (const FileData& r : records) {
        ZOR_FUZZ_CHECK(fuzz::Terminated(r.SourceDir) && fuzz::Terminated(r.SourceName) &&
                       fuzz::Terminated(r.DestDir) && fuzz::Terminated(r.DestName) &&
                       fuzz::Terminated(r.OwnerName) && fuzz::Terminated(r.CustomServiceName) &&
                       fuzz::Terminated(r.ProtocolInf) && fuzz::Terminated(r.MiniportInf));
    }
    return 0;
}
