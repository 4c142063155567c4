// Heap use of the benchmark process: every operator new and delete is
// counted, so a run's peak above the bytes in use before it can be read.
#pragma once

#include <cstddef>

namespace zor::bench {

size_t HeapInUse();
size_t HeapPeak();
// The peak starts again from the bytes in use now.
void ResetHeapPeak();

}  // namespace zor::bench
