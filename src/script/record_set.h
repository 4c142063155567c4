// The records of one run: one array per kind with its count.
#pragma once

#include <cstdint>

#include "files/file_data.h"
#include "registry/key_data.h"
#include "base/service_data.h"
#include "base/zeroed_array.h"

namespace zor {

// Each array is allocated, zero-filled, for exactly the records the
// counting pass found; the loading pass never stores beyond an array's size
// and refuses a script that does not fill it exactly.
struct RecordSet {
    ZeroedArray<FileData> files;
    int32_t fileCount = 0;
    ZeroedArray<KeyData> keys;
    int32_t keyCount = 0;
    ZeroedArray<ServiceData> services;  // none on the 9x family
    int32_t serviceCount = 0;
};

}  // namespace zor
