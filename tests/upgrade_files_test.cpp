// The file step of an NT upgrade with running services, on both machines:
// under Wine the test service program, on the simulated machine its twin.
#include <memory>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include "base/runstate.h"
#include "files/upgrade_files.h"
#include "platform/platform.h"
#include "support/file_records.h"
#include "support/service_fixture.h"
#include "support/tracing_services.h"
#include "zorset.h"

namespace zor::test {
namespace {

class UpgradeFilesTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        src_ = Scratch() + "src\\";
        dest_ = Scratch() + "dest\\";
        ASSERT_TRUE(machine().MakeDirs(src_));
        ASSERT_TRUE(machine().MakeDirs(dest_));
        manager_ = std::make_unique<TestService>(machine(), Name("Mgr"), TestServiceSpec{});
        plugin_ = std::make_unique<TestService>(machine(), Name("Plug"), TestServiceSpec{});
        ASSERT_TRUE(manager_->created() && plugin_->created());
        ASSERT_TRUE(manager_->StartAndWait());
        ASSERT_TRUE(plugin_->StartAndWait());
        zor::Run().ManagerNames = {manager_->name()};
        tracing_ = std::make_unique<ScopedTracing>();
    }
    void TearDown() override {
        tracing_.reset();
        plugin_.reset();
        manager_.reset();
        machine().ClearPendingFileRenames();
        ServiceTest::TearDown();
    }
    FileData PluginFile(const std::string& name) {
        EXPECT_TRUE(machine().WriteFile(src_ + name, "new"));
        EXPECT_TRUE(machine().WriteFile(dest_ + name, "old"));
        FileData r = FileRecord(src_, name, dest_, name);
        Put(r.OwnerName, sizeof r.OwnerName, plugin_->name());
        return r;
    }
    std::vector<std::string>& Trace() { return tracing_->tracer().trace; }

    std::string src_, dest_;
    int32_t word_ = 0;
    std::unique_ptr<TestService> manager_, plugin_;
    std::unique_ptr<ScopedTracing> tracing_;
};

TEST_F(UpgradeFilesTest, APluginFileNotInUseIsCopiedWhileTheManagersAreStopped) {
    FileData r = PluginFile("p.dll");
    EXPECT_EQ(UpgradeFilesOfServicesNT(1, &r, &word_), 1);
    EXPECT_EQ(word_, 0);
    EXPECT_EQ(machine().ReadFile(dest_ + "p.dll"), "new");
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"stop " + manager_->name(), "start " + manager_->name()}));
    EXPECT_EQ(manager_->Status().dwCurrentState, os::kServiceRunning);
    EXPECT_EQ(plugin_->Status().dwCurrentState, os::kServiceRunning);
}

TEST_F(UpgradeFilesTest, APluginFileInUseStopsThePluginServiceAroundItsCopy) {
    FileData r = PluginFile("p.dll");
    // The plug-in's service holds its file until it stops.
    auto held = machine().Hold(dest_ + "p.dll", 0);
    ASSERT_TRUE(held);
    tracing_->tracer().heldUntilStop[plugin_->name()].push_back(std::move(held));
    EXPECT_EQ(UpgradeFilesOfServicesNT(1, &r, &word_), 1);
    EXPECT_EQ(word_, 0) << "copied at once once the service had stopped";
    EXPECT_EQ(machine().ReadFile(dest_ + "p.dll"), "new");
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"stop " + manager_->name(), "stop " + plugin_->name(),
                                        "start " + plugin_->name(), "start " + manager_->name()}));
    EXPECT_EQ(manager_->Status().dwCurrentState, os::kServiceRunning);
    EXPECT_EQ(plugin_->Status().dwCurrentState, os::kServiceRunning);
    EXPECT_TRUE(machine().PendingFileRenames().empty());
}

TEST_F(UpgradeFilesTest, AFileHeldByAnotherProgramWaitsForTheRestart) {
    FileData r = PluginFile("p.dll");
    {
        const auto held = machine().Hold(dest_ + "p.dll", 0);
        ASSERT_TRUE(held);
        EXPECT_EQ(UpgradeFilesOfServicesNT(1, &r, &word_), 1);
    }
    EXPECT_EQ(word_, NeedReboot);
    EXPECT_EQ(machine().ReadFile(dest_ + "p.dll"), "old");
    EXPECT_FALSE(machine().PendingFileRenames().empty());
    EXPECT_EQ(plugin_->Status().dwCurrentState, os::kServiceRunning)
        << "the plug-in's service was started again";
}

// The system's short form of a path, or empty.
std::string ShortForm(const std::string& path) {
    char buffer[300] = "";
    os::DWORD error = 0;
    const os::DWORD n = os::Files().GetShortPathNameA(path.c_str(), buffer, sizeof buffer, &error);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

TEST_F(UpgradeFilesTest, OneFileNamedTwoWaysIsLeftAsItIsAndItsNeighbourIsCopied) {
    // Entries of nobody: no service is touched.
    const std::string dir = Scratch() + "Installed Files\\";
    ASSERT_TRUE(machine().MakeDirs(dir));
    ASSERT_TRUE(machine().WriteFile(dir + "Settings File.ini", "installed"));
    ASSERT_TRUE(machine().WriteFile(dir + "new.ini", "new"));
    ASSERT_TRUE(machine().WriteFile(dir + "target.ini", "old"));
    const std::string shortDir = ShortForm(Scratch() + "Installed Files") + "\\";
    ASSERT_NE(shortDir, "\\");
    ASSERT_NE(shortDir, dir);
    std::string forward = dir;
    for (char& c : forward) {
        c = c == '\\' ? '/' : c;
    }
    std::vector<FileData> records = {
        // The installed file itself, its directory spelled by its short name.
        FileRecord(shortDir, "Settings File.ini", dir, "Settings File.ini"),
        // Another file of the same directory spelled with "/".
        FileRecord(forward, "new.ini", dir, "target.ini"),
    };
    zor::Run().SetupFlags = ZORSETUP_DELETE_ALL_SRCFILES;
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 1);
    EXPECT_EQ(word_, 0) << "nothing waits for a restart";
    EXPECT_EQ(machine().ReadFile(dir + "Settings File.ini").value_or(""), "installed")
        << "neither copied onto itself nor deleted as its own source";
    EXPECT_EQ(machine().ReadFile(dir + "target.ini").value_or(""), "new");
    EXPECT_FALSE(machine().Exists(dir + "new.ini")) << "the neighbour's source is deleted";
    EXPECT_FALSE(machine().Exists(dir + "Temp"));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    EXPECT_TRUE(Trace().empty());
}

// A plug-in's service that was not running before the upgrade is not
// running after it: a disabled one is not started (which would fail and
// ask for a restart), one merely stopped stays stopped.
TEST_F(UpgradeFilesTest, APluginServiceStoppedBeforeTheUpgradeIsNotStarted) {
    for (const os::DWORD startType : {os::kServiceDisabled, os::kServiceDemandStart}) {
        SCOPED_TRACE(startType);
        TestServiceSpec spec;
        spec.startType = startType;
        TestService off(machine(), Name(startType == os::kServiceDisabled ? "Off" : "Idle"), spec);
        ASSERT_TRUE(off.created());
        FileData r = PluginFile("p.dll");
        Put(r.OwnerName, sizeof r.OwnerName, off.name());
        auto held = machine().Hold(dest_ + "p.dll", 0);
        ASSERT_TRUE(held);
        tracing_->tracer().heldUntilStop[off.name()].push_back(std::move(held));
        Trace().clear();
        word_ = 0;
        EXPECT_EQ(UpgradeFilesOfServicesNT(1, &r, &word_), 1);
        EXPECT_EQ(word_, 0) << "no restart is needed";
        EXPECT_EQ(machine().ReadFile(dest_ + "p.dll"), "new");
        EXPECT_EQ(Trace(),
                  (std::vector<std::string>{"stop " + manager_->name(), "stop " + off.name(),
                                            "start " + manager_->name()}));
        EXPECT_EQ(off.Status().dwCurrentState, os::kServiceStopped);
    }
}

// Only the managers this step stopped are started again; a manager that
// was never installed is no reason for a restart.
TEST_F(UpgradeFilesTest, OnlyTheManagersThisStepStoppedAreStartedAgain) {
    TestService idle(machine(), Name("Idle"), {});
    ASSERT_TRUE(idle.created());
    RemoveService(machine(), Name("Never"));
    zor::Run().ManagerNames = {idle.name(), Name("Never"), manager_->name()};
    FileData r = PluginFile("p.dll");
    EXPECT_EQ(UpgradeFilesOfServicesNT(1, &r, &word_), 1);
    EXPECT_EQ(word_, 0);
    EXPECT_EQ(machine().ReadFile(dest_ + "p.dll"), "new");
    EXPECT_EQ(Trace(), (std::vector<std::string>{"stop " + idle.name(), "stop " + manager_->name(),
                                                 "start " + manager_->name()}));
    EXPECT_EQ(idle.Status().dwCurrentState, os::kServiceStopped);
    EXPECT_EQ(manager_->Status().dwCurrentState, os::kServiceRunning);
}

// An exception in the loop leaves no service of the product stopped: here
// the deletion of the first source, while the plug-in's service is stopped
// for the run of its two files.
TEST_F(UpgradeFilesTest, AnExceptionInTheLoopStartsAgainWhatTheStepStopped) {
    std::vector<FileData> records = {PluginFile("p.dll"), PluginFile("q.dll")};
    auto held = machine().Hold(dest_ + "p.dll", 0);
    ASSERT_TRUE(held);
    tracing_->tracer().heldUntilStop[plugin_->name()].push_back(std::move(held));
    zor::Run().SetupFlags = ZORSETUP_DELETE_ALL_SRCFILES;
    const std::string stopPlugin = "stop " + plugin_->name();
    faults().FailCall(1, true, [this, stopPlugin](std::string_view op) -> os::DWORD {
        if (op == "DeleteFileA" && !Trace().empty() && Trace().back() == stopPlugin) {
            throw std::runtime_error("a failing system call");
        }
        return 0;
    });
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 0);
    faults().Restart();
    const std::string log = Log();
    EXPECT_NE(log.find(Line(3, "[<UpgradeFilesOfServicesNT>ERROR: Unhandled exception]")),
              std::string::npos)
        << log;
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"stop " + manager_->name(), stopPlugin,
                                        "start " + plugin_->name(), "start " + manager_->name()}));
    EXPECT_EQ(manager_->Status().dwCurrentState, os::kServiceRunning);
    EXPECT_EQ(plugin_->Status().dwCurrentState, os::kServiceRunning);
}

// A word that holds an earlier step's error code takes no bit, yet the step
// still knows that a restart is coming: after a manager file, no service
// is stopped for the files that follow.
TEST_F(UpgradeFilesTest, AStoredErrorCodeKeepsTheRestartShortcut) {
    EXPECT_TRUE(machine().WriteFile(src_ + "m.dll", "new"));
    EXPECT_TRUE(machine().WriteFile(dest_ + "m.dll", "old"));
    std::vector<FileData> records = {FileRecord(src_, "m.dll", dest_, "m.dll"),
                                     PluginFile("p.dll")};
    Put(records[0].OwnerName, sizeof records[0].OwnerName, manager_->name());
    records[0].IsManagerFile = 1;
    word_ = ZOR_ERROR_UNINSTALL_FILES;
    EXPECT_EQ(UpgradeFilesOfServicesNT(2, records.data(), &word_), 1);
    EXPECT_EQ(word_, ZOR_ERROR_UNINSTALL_FILES);
    EXPECT_EQ(machine().ReadFile(dest_ + "m.dll"), "new");
    EXPECT_EQ(machine().ReadFile(dest_ + "p.dll"), "new");
    EXPECT_TRUE(Trace().empty()) << "no service stopped after the manager file";
    const std::string log = Log();
    EXPECT_NE(log.find("The file not depends of a service or installation needs to reboot."),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace zor::test
