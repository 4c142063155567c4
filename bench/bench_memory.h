// Heap use of the benchmark process: every operator new and delete is
// counted, so a run's peak above the bytes in use before it can be read.
// Each allocation is charged to its owner: the simulated machine when it
// is made inside a call to the backend (a BackendScope is open, as the
// decorators open one around every call), the engine otherwise. A block
// remembers its owner, so that its release is charged to the same one.
#pragma once

#include <cstddef>

namespace zor::bench {

enum class HeapOwner { kEngine = 0, kMachine = 1 };

// The whole process.
size_t HeapInUse();
size_t HeapPeak();
// One owner's blocks.
size_t HeapInUse(HeapOwner owner);
size_t HeapPeak(HeapOwner owner);
// One owner's blocks at the moment the process last reached its peak.
size_t HeapAtProcessPeak(HeapOwner owner);
// Every peak starts again from the bytes in use now.
void ResetHeapPeak();

}  // namespace zor::bench
