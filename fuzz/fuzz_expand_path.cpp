// Expansion of script paths: both outputs terminated within their 261
// characters, a directory ending in a backslash unless empty.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "vars/expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zor;
    fuzz::PrepareRun();
    const std::string text(reinterpret_cast<const char*>(data), size);  // up to its first NUL
    char directory[kExpandBufferSize];
    char fileName[kExpandBufferSize];
    std::memset(directory, 'X', sizeof directory);
    std::memset(fileName, 'X', sizeof fileName);
    if (ExpandScriptPath(text.c_str(), directory, fileName) == 1) {
        ZOR_FUZZ_CHECK(fuzz::Terminated(directory) && fuzz::Terminated(fileName));
        const size_t n = std::strlen(directory);
        ZOR_FUZZ_CHECK(n == 0 || directory[n - 1] == '\\');
    }
    return 0;
}
