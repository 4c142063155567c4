// The simulated machine's clock: fixed for the tests unless asked to run
// with the host's while a command works on the machine, and then kept with
// the machine, never running between two openings of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/sim/sim_backend.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

class SimClockTest : public ::testing::Test {
  protected:
    static void HostPause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
    static uint64_t WriteTime(sim::SimMachine& m, const char* path) {
        sim::SimFiles files(m);
        os::FileAttributeData d{};
        EXPECT_EQ(files.GetFileAttributesExA(path, &d), 0u) << path;
        return os::FileTimeValue(d.ftLastWriteTime);
    }
    ScratchFolder scratch_{"zt-clock"};
    const std::filesystem::path& root_ = scratch_.path();
};

TEST_F(SimClockTest, AFixedClockMovesOnlyBySleeps) {
    sim::SimMachine m(root_);
    const uint64_t ticks = m.Ticks();
    const os::FileTime now = m.NowUtc();
    HostPause();
    EXPECT_EQ(m.Ticks(), ticks);
    EXPECT_EQ(os::FileTimeValue(m.NowUtc()), os::FileTimeValue(now));
    m.Advance(1500);
    EXPECT_EQ(m.Ticks(), ticks + 1500);
    EXPECT_EQ(os::FileTimeValue(m.NowUtc()), os::FileTimeValue(now) + 1500 * 10000ull);
}

TEST_F(SimClockTest, ARunningClockOrdersWhatACommandWritesAndStopsBetweenCommands) {
    uint64_t savedFrom = 0, savedTo = 0;
    {
        sim::SimMachine m(root_);
        m.RunWithHostClock();
        sim::SimFiles files(m);
        const uint64_t start = m.Ticks();
        ASSERT_TRUE(m.WriteFile("C:\\first.txt", "1"));
        HostPause();
        // A log written line by line takes the time of its last line.
        os::DWORD e = 0;
        std::unique_ptr<os::ITextFile> log = files.OpenTextForAppend("C:\\run.log", &e);
        ASSERT_TRUE(log) << e;
        ASSERT_TRUE(log->Write("one\n", 4));
        const uint64_t firstLine = WriteTime(m, "C:\\run.log");
        HostPause();
        ASSERT_TRUE(log->Write("two\n", 4));
        log.reset();
        EXPECT_GE(m.Ticks(), start + 60) << "the host's time ran";
        EXPECT_GT(firstLine, WriteTime(m, "C:\\first.txt"));
        EXPECT_GE(WriteTime(m, "C:\\run.log"), firstLine + 30 * 10000ull);
        // A copy keeps its source's time, however late it is made.
        EXPECT_EQ(files.CopyFileA("C:\\first.txt", "C:\\copy.txt", false), 0u);
        EXPECT_EQ(WriteTime(m, "C:\\copy.txt"), WriteTime(m, "C:\\first.txt"));
        // A sleep still moves the clock at once.
        const uint64_t before = m.Ticks();
        m.Advance(10000);
        EXPECT_GE(m.Ticks(), before + 10000);
        savedFrom = m.Ticks();
        ASSERT_TRUE(m.SaveState());
        savedTo = m.Ticks();
    }
    HostPause();
    sim::SimMachine again(root_);
    // The clock as the save found it, the host's pause not added.
    EXPECT_GE(again.Ticks(), savedFrom);
    EXPECT_LE(again.Ticks(), savedTo);
    const uint64_t reopened = again.Ticks();
    HostPause();
    EXPECT_EQ(again.Ticks(), reopened) << "fixed again until asked to run";
}

}  // namespace
}  // namespace zor::test
