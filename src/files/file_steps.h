// The frame the file steps (install, uninstall, upgrade) share, as the
// service steps share theirs.
#pragma once

#include <cstdint>
#include <functional>

#include "files/file_data.h"

namespace zor {

// What a file step does with its records once the frame has checked them:
// sets *result and answers false when the run ends without the closing
// line.
using FileRunBody = std::function<bool(int32_t* result)>;

// The frame of a run over the file records: the function's opening line,
// nothingText for an empty array (result 1), the checks of the arguments,
// the closing line and the unhandled exception, each with the function's
// name.
int32_t RunOverFiles(const char* function, const char* nothingText, int32_t count,
                     const FileData* records, const int32_t* resultWord, const FileRunBody& body);

}  // namespace zor
