// Running services' programs on the simulated machine across its commands
// and restarts: a service runs on between two openings of the machine, and
// the start-time replacement of its program comes before it starts again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_service_db.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

constexpr char kProgram[] = "C:\\Zor\\agent.exe";

class SimRunningProgramsTest : public ::testing::Test {
  protected:
    // A machine with an automatic service running from kProgram (arguments
    // after the quoted name), saved.
    void MakeRunningAgent() {
        sim::SimMachine m(root_);
        ASSERT_TRUE(m.MakeDirectories("C:\\Zor"));
        ASSERT_TRUE(m.WriteFile(kProgram, "MZ 1.0"));
        sim::SimService s;
        s.name = "ZorAgent";
        s.start = os::kServiceAutoStart;
        s.imagePath = std::string("\"") + kProgram + "\" -service";
        m.services().Add(s);
        ASSERT_TRUE(m.services().SetState("ZorAgent", os::kServiceRunning));
        ASSERT_TRUE(m.IsImage(m.Resolve(kProgram).host));
        ASSERT_TRUE(m.SaveState());
    }
    ScratchFolder scratch_{"zt-running"};
    const std::filesystem::path& root_ = scratch_.path();
};

TEST_F(SimRunningProgramsTest, AServiceHoldsItsProgramUntilAStopInALaterCommand) {
    MakeRunningAgent();
    {
        sim::SimMachine m(root_);
        sim::SimFiles files(m);
        EXPECT_EQ(files.DeleteFileA(kProgram), os::kErrorAccessDenied);
        ASSERT_TRUE(m.SaveState());
    }
    {
        sim::SimMachine m(root_);
        sim::SimBackend backend(m);
        os::IServices& scm = *backend.platform().services;
        os::DWORD e = 0;
        os::SC_HANDLE manager = scm.OpenSCManagerA(nullptr, nullptr, os::kScManagerAllAccess, &e);
        ASSERT_NE(manager, nullptr) << e;
        os::SC_HANDLE service = scm.OpenServiceA(manager, "ZorAgent", os::kServiceAllAccess, &e);
        ASSERT_NE(service, nullptr) << e;
        os::ServiceStatus status{};
        EXPECT_EQ(scm.ControlService(service, os::kServiceControlStop, &status), 0u);
        EXPECT_EQ(status.dwCurrentState, os::kServiceStopped);
        scm.CloseServiceHandle(service);
        scm.CloseServiceHandle(manager);
        EXPECT_EQ(backend.platform().files->DeleteFileA(kProgram), 0u);
    }
}

TEST_F(SimRunningProgramsTest, ARestartReplacesTheProgramBeforeTheServiceStartsAgain) {
    MakeRunningAgent();
    sim::SimMachine m(root_);
    sim::SimFiles files(m);
    ASSERT_TRUE(m.WriteFile("C:\\Zor\\agent.new", "MZ 1.1"));
    EXPECT_EQ(files.CopyFileA("C:\\Zor\\agent.new", kProgram, false), os::kErrorSharingViolation);
    EXPECT_EQ(files.MoveFileExA("C:\\Zor\\agent.new", kProgram,
                                os::kMoveFileReplaceExisting | os::kMoveFileDelayUntilReboot),
              0u);
    m.Restart();
    EXPECT_EQ(m.ReadFile(kProgram), std::optional<std::string>("MZ 1.1"));
    EXPECT_FALSE(m.ReadFile("C:\\Zor\\agent.new"));
    // The service runs again, from its new program.
    EXPECT_EQ(m.services().Find("ZorAgent")->state, os::kServiceRunning);
    EXPECT_EQ(files.DeleteFileA(kProgram), os::kErrorAccessDenied);
}

}  // namespace
}  // namespace zor::test
