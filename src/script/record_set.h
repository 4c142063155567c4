// The records of one run: one array per kind with its count.
#pragma once

#include <cstdint>
#include <vector>

#include "files/file_data.h"
#include "registry/key_data.h"
#include "base/service_data.h"

namespace zor {

// Each array is allocated, zero-filled, for exactly the records the
// counting pass found; the loading pass never stores beyond an array's size
// and refuses a script that does not fill it exactly.
struct RecordSet {
    std::vector<FileData> files;
    int32_t fileCount = 0;
    std::vector<KeyData> keys;
    int32_t keyCount = 0;
    std::vector<ServiceData> services;  // none on the 9x family
    int32_t serviceCount = 0;
};

}  // namespace zor
