// The setup program's "check" of a whole script held by the simulated
// machine, for any system: it reports problems, never crashes, and every
// problem names a line of the script (or 0 for the script as a whole) and
// a text.
#include <string>

#include "base/osdetect.h"
#include "fuzz_support.h"
#include "zorsetup/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zor;
    if (size < 1) {
        return 0;
    }
    fuzz::PrepareRun();
    // First byte: the system (kinds 2 to 12), whether it is 64-bit, whether
    // the sources are looked at, whether a variable is defined.
    setup::CheckInput input;
    input.osKind = 2 + (data[0] & 0x0F) % 11;
    input.is64 = (data[0] & 0x10) != 0;
    input.sourceDir = (data[0] & 0x20) ? "C:\\src\\" : "";
    if (data[0] & 0x40) {
        input.defined["Tools"] = "C:\\Tools";
    }
    fuzz::Machine::Get().sim().os.platformId =
        Is9xFamily(input.osKind) ? os::kVerPlatformWin32Windows : os::kVerPlatformWin32Nt;
    input.scriptPath = "C:\\check.ini";
    input.scriptText.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::Machine::Get().sim().WriteFile(input.scriptPath, input.scriptText);
    int lines = 1;
    for (char c : input.scriptText) {
        lines += c == '\n' ? 1 : 0;
    }
    for (const setup::Problem& p : setup::CheckScript(input)) {
        ZOR_FUZZ_CHECK(p.line >= 0 && p.line <= lines);
        ZOR_FUZZ_CHECK(!p.text.empty());
    }
    return 0;
}
