// Ctrl-C while the engine runs. The engine cannot be cancelled, so the
// first interrupt is only noted; the program stops itself at the next
// progress call, between two records. A second one is refused with a word.
#pragma once

namespace zor::setup {

// Notes Ctrl-C and SIGTERM (Windows: the console's control events) from
// now on, for an operation of the engine. A SIGINT the program was started with ignored stays
// ignored, as a background job of a script expects; SIGTERM always counts.
void WatchInterrupts();

// True once an interrupt was noted.
bool Interrupted();

// Ends the process with a code at once, from inside the engine's call: no
// destructor of this program runs (the engine's state is mid-record); the
// C runtime's files are flushed and, on Windows, the DLL told it goes.
[[noreturn]] void EndProcess(int code);

}  // namespace zor::setup
