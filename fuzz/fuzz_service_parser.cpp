// Service sections: one record at most, only within the array, every text
// terminated (the two list fields with their second NUL).
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "services/custom_installer_paths.h"
#include "services/service_parser.h"

// Parses one section into an array of 0 to 7 records, then checks the result, the records and the
// installer paths kept outside them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zor;
    fuzz::PrepareRun();
    // This collection outlives a call, so entries of an earlier input would otherwise be checked
    // again below.
    CustomInstallerPaths().clear();
    fuzz::Split in = fuzz::SplitInput(data, size);
    std::vector<ServiceData> records(in.capacity, ServiceData{});
    // Every record starts with a service name, which must still be terminated after the parse.
    for (ServiceData& r : records) {
        std::strcpy(r.SrvName, "Zor");
    }
    int32_t count = in.count;
    const int32_t n = ExtractServiceDataFromSectionData(
        in.text.data(), static_cast<int32_t>(in.text.size()),
        records.empty() ? nullptr : records.data(), &count, in.capacity);
    ZOR_FUZZ_CHECK(n >= -1 && n <= 1);
    ZOR_FUZZ_CHECK(count == in.count + (n > 0 ? n : 0));
    if (n > 0) {
        ZOR_FUZZ_CHECK(count <= in.capacity);
    }
    for (const ServiceData& r : records) {
        ZOR_FUZZ_CHECK(fuzz::Terminated(r.Group) && fuzz::Terminated(r.DisplayName) &&
                       fuzz::Terminated(r.ObjectName) && fuzz::Terminated(r.SrvName) &&
                       fuzz::Terminated(r.ImagePath) && fuzz::Terminated(r.StartOrderService) &&
                       fuzz::Terminated(r.CustomInstallerPath));
        ZOR_FUZZ_CHECK(std::strlen(r.ImagePath) <= 254 &&
                       std::strlen(r.CustomInstallerPath) <= 259);
        for (const char* list : {r.DependOnService, r.DependOnGroup}) {
            // A list without a NUL gives 100 and fails the length test before list[len + 1] is
            // read. At the limit of 98 the second NUL is at index 99.
            const size_t len = strnlen(list, 100);
            ZOR_FUZZ_CHECK(len <= 98 && list[len + 1] == '\0');
        }
    }
    for (const auto& entry : CustomInstallerPaths()) {
        // At most 260 characters, which leaves room for a NUL in 261.
        ZOR_FUZZ_CHECK(entry.second.size() < 261);
    }
    return 0;
}
