// Registry sections: keys only within the array, at most 20 fields each,
// every text terminated and every value length within its field.
#include <vector>

#include "fuzz_support.h"
#include "registry/key_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zor;
    fuzz::PrepareRun();
    fuzz::Split in = fuzz::SplitInput(data, size);
    std::vector<KeyData> records(in.capacity, KeyData{});
    int32_t count = in.count;
    const int32_t n = ExtractKeyDataFromSectionData(
        in.text.data(), static_cast<int32_t>(in.text.size()),
        records.empty() ? nullptr : records.data(), &count, in.capacity);
    ZOR_FUZZ_CHECK(n >= -1);
    ZOR_FUZZ_CHECK(count == in.count + (n > 0 ? n : 0));
    if (n > 0) {
        ZOR_FUZZ_CHECK(count <= in.capacity);
    }
    for (const KeyData& k : records) {
        ZOR_FUZZ_CHECK(fuzz::Terminated(k.keyPath));
        ZOR_FUZZ_CHECK(k.fieldCount >= 0 && k.fieldCount <= kMaxKeyFields);
        for (int32_t i = 0; i < k.fieldCount; ++i) {
            ZOR_FUZZ_CHECK(fuzz::Terminated(k.fields[i].name));
            ZOR_FUZZ_CHECK(k.fields[i].valueLength <= kKeyValueSize);
            if (k.fields[i].type == 7 && k.fields[i].valueLength > 0) {
                // A list ends with its closing NUL, inside the field.
                ZOR_FUZZ_CHECK(k.fields[i].valueLength >= 2);
                ZOR_FUZZ_CHECK(k.fields[i].value[k.fields[i].valueLength - 1] == 0);
                ZOR_FUZZ_CHECK(k.fields[i].value[k.fields[i].valueLength - 2] == 0);
            }
        }
    }
    return 0;
}
