// Test services on the real system: the test service program built beside
// the test program, told its behaviour on its command line.
#include <windows.h>

#include <string>

#include "support/test_service.h"

namespace zor::test {

namespace {

// Replaces the file name of the running program: "C:\t\tests.exe" has its last slash at index 4,
// so the first 5 characters stay, giving "C:\t\zortestsvc.exe".
std::string ProgramPath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    const size_t slash = dir.find_last_of("\\/");
    return dir.substr(0, slash + 1) + "zortestsvc.exe";
}

// A zero adds nothing, so a default spec gives just the quoted program; 1500 for "--start-ms" adds
// " --start-ms 1500".
void Add(std::string* image, const char* option, os::DWORD value) {
    if (value != 0) {
        *image += std::string(" ") + option + " " + std::to_string(value);
    }
}

}  // namespace

std::string TestServiceImage(Machine&, const TestServiceSpec& spec) {
    std::string program = ProgramPath();
    // FALSE lets the copy overwrite an existing file. If copying fails, the image keeps the shared
    // program.
    if (!spec.program.empty() && CopyFileA(program.c_str(), spec.program.c_str(), FALSE)) {
        program = spec.program;
    }
    // The quotes keep a path with spaces together as one argument.
    std::string image = "\"" + program + "\"";
    Add(&image, "--start-ms", spec.startMs);
    Add(&image, "--start-hint", spec.startWaitHint);
    Add(&image, "--start-step", spec.startCheckPointMs);
    Add(&image, "--fall-back", spec.fallBackExitCode);
    Add(&image, "--stop-ms", spec.stopMs);
    Add(&image, "--stop-hint", spec.stopWaitHint);
    Add(&image, "--stop-step", spec.stopCheckPointMs);
    Add(&image, "--stop-running", spec.stopRunningMs);
    if (!spec.acceptsStop) {
        image += " --no-stop";
    }
    return image;
}

void ConfigureTestService(Machine&, const std::string&, const TestServiceSpec&) {}

}  // namespace zor::test
