// The parser of service sections.
#pragma once

#include <cstdint>

#include "base/service_data.h"

namespace zor {

// Fills the record at index *count (below capacity; its SrvName set by the
// caller) from one service section. 0 for an empty text; -1 on bad
// arguments, an unknown key, a malformed or unexpandable value, or a
// record that would not fit (count unchanged); otherwise 1, and *count
// grows by one.
int32_t ExtractServiceDataFromSectionData(const char* text, int32_t length, ServiceData* records,
                                          int32_t* count, int32_t capacity);

}  // namespace zor
