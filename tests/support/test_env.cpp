/*
 * Builds a test's surroundings and takes them down again. SetUp makes the machine, layers fault
 * injection and debug recording over its platform, installs the result for the code under test,
 * and only then resets the run state and creates the scratch directory. TearDown resets the state
 * again before it removes the installed platform.
 */
#include "support/test_env.h"

#include <regex>

#include "base/runstate.h"
#include "vars/variables.h"

namespace zor::test {

void TestEnv::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        // Parameterised tests have slashes in their names, which don't fit in one directory name:
        // "Suite.Case/0" becomes "Suite.Case_0".
        if (c == '/') {
            c = '_';
        }
    }
    machine_ = MakeMachine(name);
    const os::Platform& base = machine_->platform();
    debug_ = std::make_unique<os::RecordingDebug>(*base.debug);
    faultPlatform_ = std::make_unique<os::FaultPlatform>(base, faults_);
    platform_ = faultPlatform_->platform();
    // The recorder wraps the base debug service and replaces the fault layer's, so debug output is
    // recorded without passing the injector.
    platform_.debug = debug_.get();
    scope_ = std::make_unique<os::ScopedPlatform>(platform_);
    ResetRunState();
    SetupVariables().clear();
    scratch_ = "C:\\zt\\" + name + "\\";
    machine_->Remove(scratch_);
    ASSERT_TRUE(machine_->MakeDirs(scratch_)) << scratch_;
}

void TestEnv::TearDown() {
    ResetRunState();
    SetupVariables().clear();
    scope_.reset();
    // After a failure the scratch directory is not removed here.
    if (machine_ && !HasFailure()) {
        machine_->Remove(scratch_);
    }
}

std::string TestEnv::SystemDir() {
    char buffer[300];
    const os::UINT n = os::System().GetSystemDirectoryA(buffer, sizeof buffer);
    return std::string(buffer, n);
}

std::string TestEnv::WindowsDir() {
    char buffer[300];
    const os::UINT n = os::System().GetWindowsDirectoryA(buffer, sizeof buffer);
    return std::string(buffer, n);
}

void TestEnv::OpenLog(const std::string& path) {
    os::DWORD error = 0;
    zor::Run().LogFile = os::Files().OpenTextForAppend(path.c_str(), &error);
    ASSERT_TRUE(zor::Run().LogFile) << "cannot open " << path << ": " << error;
}

void TestEnv::CloseLog() {
    zor::Run().LogFile.reset();
}

std::string MaskTimes(const std::string& text) {
    // Turns "[12:34:56:789] x" into "[TIME] x"; static, so the pattern is compiled once.
    static const std::regex stamp(R"(\[\d\d:\d\d:\d\d:\d\d\d\])");
    return std::regex_replace(text, stamp, "[TIME]");
}

std::string ForBackend(const std::string& text) {
    return OnRealSystem() ? MaskTimes(text) : text;
}

}  // namespace zor::test
