// Copies that are whole or absent, on both machines: the bytes go to the
// loop's copying folder in the destination's folder (or under a temporary
// name beside the destination) and then replace it, so a run stopped
// anywhere leaves the old file or the new one; what a stopped run left
// goes at the next run.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "files/install_files.h"
#include "files/whole_copy.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "platform/text_case.h"
#include "support/file_records.h"

namespace zor::test {
namespace {

TEST(TemporaryCopyNameTest, SameFolderAMarkedNameThatFitsWhereTheDestinationFits) {
    struct Row {
        std::string destination;
        const char* expected;  // null: no temporary name
    };
    const std::vector<Row> rows = {
        {"C:\\d\\agent.exe", "C:\\d\\agent.~zc"},
        {"C:\\d\\x.~zc", "C:\\d\\x.~zd"},
        {"C:\\d\\X.~ZC", "C:\\d\\X.~zd"},
        {"C:\\d\\abc", "C:\\d\\~zc"},
        {"C:\\d\\ab", "C:\\d\\ab~zc"},
        {"C:\\d\\a", "C:\\d\\a~zc"},
        {"C:ab.dll", "C:ab.~zc"},
        {"d/sub/agent.exe", "d/sub/agent.~zc"},
        {"C:\\d\\", nullptr},
        {"", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.destination);
        char out[kFullPathSize];
        ASSERT_EQ(TemporaryCopyName(r.destination.c_str(), out), r.expected != nullptr);
        if (r.expected != nullptr) {
            EXPECT_STREQ(out, r.expected);
        }
    }
    // At the path limit the name keeps its length; a name too short to
    // hold the mark has none there.
    const std::string longDir = "C:\\" + std::string(240, 'd') + "\\";
    char out[kFullPathSize];
    const std::string atLimit = longDir + std::string(260 - longDir.size(), 'n');
    ASSERT_TRUE(TemporaryCopyName(atLimit.c_str(), out));
    EXPECT_EQ(std::string(out), atLimit.substr(0, atLimit.size() - 3) + "~zc");
    const std::string shortAtLimit = std::string(258, 'd') + "\\a";
    EXPECT_FALSE(TemporaryCopyName(shortAtLimit.c_str(), out));
    EXPECT_FALSE(TemporaryCopyName(nullptr, out));
}

// A stop of the run, thrown from a platform call.
struct RunStopped : std::runtime_error {
    RunStopped() : std::runtime_error("the run stopped") {}
};

class WholeCopyTest : public FileStepTest {
  protected:
    void SetUp() override {
        FileStepTest::SetUp();
        ASSERT_TRUE(machine().WriteFile(src_ + "a.dll", "new bytes"));
        ASSERT_TRUE(machine().WriteFile(dest_ + "a.dll", "old"));
    }
    void TearDown() override {
        faults().Restart();
        FileStepTest::TearDown();
    }
    os::DWORD Copy() { return CopyFileWhole((src_ + "a.dll").c_str(), (dest_ + "a.dll").c_str()); }
    int32_t Install(FileData record, uint32_t flags = 0) {
        zor::Run().SetupFlags = flags;
        zor::Run().ProgressTotal = zor::Run().ProgressRemaining = 100;
        return InstallFiles(1, &record, &word_);
    }
    std::vector<std::string> Dest() { return machine().List(dest_); }
    // Stops the run at the first call of op.
    void StopAt(const std::string& op) {
        faults().FailCall(1, true, [op](std::string_view called) -> os::DWORD {
            if (called == op) {
                throw RunStopped();
            }
            return 0;
        });
    }
    int32_t word_ = 0;
};

TEST_F(WholeCopyTest, ReplacesTheDestinationAndLeavesNothingBesideIt) {
    EXPECT_EQ(Copy(), os::kErrorSuccess);
    EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "new bytes");
    EXPECT_EQ(Dest(), std::vector<std::string>{"a.dll"});
    // A destination that is not there yet, on the 9x family too.
    for (const int32_t kind : {kOsNt6x64, kOs98}) {
        zor::Run().OsKind = kind;
        ASSERT_TRUE(machine().Remove(dest_ + "a.dll"));
        EXPECT_EQ(Copy(), os::kErrorSuccess) << kind;
        EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "new bytes");
        ASSERT_TRUE(machine().WriteFile(dest_ + "a.dll", "old"));
        EXPECT_EQ(Copy(), os::kErrorSuccess) << kind;
        EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "new bytes");
        EXPECT_EQ(Dest(), std::vector<std::string>{"a.dll"});
    }
}

// A destination that is open refuses the move (5, as a read-only one
// does): the overwriting copy then answers, with its 32, and nothing of
// the new file is left beside the old one.
TEST_F(WholeCopyTest, ADestinationInUseAnswersAsTheCopyOntoItDoes) {
    for (const int32_t kind : {kOsNt6x64, kOs98}) {
        SCOPED_TRACE(kind);
        zor::Run().OsKind = kind;
        auto running = machine().Hold(dest_ + "a.dll", os::kFileShareRead);
        ASSERT_TRUE(running);
        EXPECT_EQ(Copy(), os::kErrorSharingViolation);
        running.reset();
        EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "old");
        EXPECT_EQ(Dest(), std::vector<std::string>{"a.dll"});
    }
}

// The install step over a destination in use takes the restart path with
// its lines of before; its copy into Temp\ is whole too.
TEST_F(WholeCopyTest, TheRestartPathOfAFileInUseKeepsItsLinesAndLeavesNoTemporaryCopy) {
    {
        auto running = machine().Hold(dest_ + "a.dll", os::kFileShareRead);
        ASSERT_TRUE(running);
        EXPECT_EQ(Install(FileRecord(src_, "a.dll", dest_, "a.dll")), 1);
    }
    EXPECT_EQ(word_ & NeedReboot, NeedReboot);
    EXPECT_NE(Log().find("LastErrorCode:\"32\"[Creating Temp directory][OK][Temp file created]"
                         "[File marked to be copied or deleted on reboot][OK]"),
              std::string::npos)
        << Log();
    EXPECT_EQ(machine().List(dest_ + "Temp\\"), std::vector<std::string>{"a.dll"});
    EXPECT_EQ(machine().ReadFile(dest_ + "Temp\\a.dll"), "new bytes");
    EXPECT_EQ(Dest(), (std::vector<std::string>{"Temp", "a.dll"}));
    ASSERT_TRUE(machine().Restart());
    EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "new bytes");
}

// A read-only destination is replaced, and only the new file is left.
TEST_F(WholeCopyTest, AReadOnlyDestinationIsReplaced) {
    ASSERT_TRUE(machine().SetReadOnly(dest_ + "a.dll", true));
    EXPECT_EQ(Install(FileRecord(src_, "a.dll", dest_, "a.dll")), 1);
    EXPECT_EQ(word_, 0);
    EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "new bytes");
    EXPECT_EQ(Dest(), std::vector<std::string>{"a.dll"});
}

// A copy that fails leaves the old file and nothing under the temporary
// name.
TEST_F(WholeCopyTest, AFailedCopyLeavesTheOldFileAndNothingElse) {
    {
        auto locked = machine().Hold(src_ + "a.dll", 0);
        ASSERT_TRUE(locked);
        EXPECT_EQ(Copy(), os::kErrorSharingViolation);
    }
    ASSERT_TRUE(machine().Remove(src_ + "a.dll"));
    EXPECT_EQ(Copy(), os::kErrorFileNotFound);
    EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "old");
    EXPECT_EQ(Dest(), std::vector<std::string>{"a.dll"});
}

// A disk that fills during the copy (the simulated machine's short write):
// the copy fails with the write's error, the old file stays whole.
TEST_F(WholeCopyTest, AFullDiskFailsTheCopyAndKeepsTheOldFileWhole) {
    if (sim() == nullptr) {
        GTEST_SKIP() << "the real disk is not the test's to fill";
    }
    bool reached = false;
    sim()->CutNextCopy(sim::SimMachine::CopyCut::kMiddle, [&reached] { reached = true; });
    EXPECT_EQ(Copy(), 112u);
    EXPECT_TRUE(reached);
    EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "old");
    EXPECT_EQ(Dest(), std::vector<std::string>{"a.dll"});
}

// A run stopped between the copy and the move (on the 9x family before
// and after the deletion of the old file) leaves the old file or none,
// and the whole new one under the temporary name; the next run puts the
// new file in place and leaves nothing under that name.
TEST_F(WholeCopyTest, AStopBetweenTheCopyAndTheMoveIsFinishedByTheNextRun) {
    struct Row {
        int32_t kind;
        const char* stopAt;
        const char* oldLeft;  // null: no file at the destination's name
    };
    const Row rows[] = {
        {kOsNt6x64, "MoveFileExA", "old"},
        {kOs98, "DeleteFileA", "old"},
        {kOs98, "MoveFileA", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.stopAt) + " on " + std::to_string(r.kind));
        zor::Run().OsKind = r.kind;
        ASSERT_TRUE(machine().WriteFile(dest_ + "a.dll", "old"));
        StopAt(r.stopAt);
        EXPECT_THROW(Copy(), RunStopped);
        faults().Restart();
        EXPECT_EQ(machine().ReadFile(dest_ + "a.dll").has_value(), r.oldLeft != nullptr);
        if (r.oldLeft != nullptr) {
            EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), r.oldLeft);
        }
        EXPECT_EQ(machine().ReadFile(dest_ + "a.~zc"), "new bytes");
        EXPECT_EQ(Install(FileRecord(src_, "a.dll", dest_, "a.dll")), 1);
        EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "new bytes");
        EXPECT_EQ(Dest(), std::vector<std::string>{"a.dll"});
    }
}

// What a stopped run left under a temporary name, beside the destination
// or in Temp\, goes at the next run whatever it decides for the file: here
// a file not chosen, and the uninstall.
TEST_F(WholeCopyTest, ALeftoverGoesWhateverTheNextRunDecides) {
    ASSERT_TRUE(machine().MakeDirs(dest_ + "Temp\\"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "a.~zc", "new b"));
    ASSERT_TRUE(machine().WriteFile(dest_ + "Temp\\a.~zc", "ne"));
    ASSERT_TRUE(machine().SetReadOnly(dest_ + "a.~zc", true));
    FileData notChosen = FileRecord(src_, "a.dll", dest_, "a.dll");
    notChosen.InstallFile = 0;
    EXPECT_EQ(Install(notChosen), 1);
    EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "old");
    EXPECT_EQ(Dest(), (std::vector<std::string>{"Temp", "a.dll"}));
    EXPECT_TRUE(machine().List(dest_ + "Temp\\").empty());

    ASSERT_TRUE(machine().WriteFile(dest_ + "a.~zc", "new b"));
    FileData installed = FileRecord(src_, "a.dll", dest_, "a.dll");
    zor::Run().SetupFlags = 0;
    EXPECT_EQ(UninstallFiles(1, &installed, &word_), 1);
    EXPECT_EQ(Dest(), std::vector<std::string>{"Temp"});
}

// A copying loop lists each folder once for leftovers instead of asking
// for every temporary name, makes its copies in one copying folder per
// destination folder and removes it at its end, and still finds a leftover
// in any letter case, beside the destination, in Temp\ or in a copying
// folder a stopped run left; a folder it cannot list is asked name by name.
TEST_F(WholeCopyTest, TheLoopListsEachFolderOnceForLeftovers) {
    std::vector<FileData> records;
    for (const char* name : {"b.dll", "c.dll", "d.dll"}) {
        ASSERT_TRUE(machine().WriteFile(src_ + name, name));
        records.push_back(FileRecord(src_, name, dest_, name));
    }
    const auto install = [&] {
        zor::Run().SetupFlags = 0;
        zor::Run().ProgressTotal = zor::Run().ProgressRemaining = 100;
        std::vector<os::FaultInjector::Call> calls;
        faults().Record(&calls);
        EXPECT_EQ(InstallFiles(static_cast<int32_t>(records.size()), records.data(), &word_), 1);
        faults().Record(nullptr);
        return calls;
    };
    const auto count = [](const std::vector<os::FaultInjector::Call>& calls, const char* op,
                          const char* mark) {
        return std::count_if(calls.begin(), calls.end(), [&](const os::FaultInjector::Call& c) {
            return c.op == op && ToLower(c.argument).find(mark) != std::string::npos;
        });
    };
    std::vector<os::FaultInjector::Call> calls = install();
    EXPECT_EQ(count(calls, "FindFirstFileA", ""), 2);  // the destination and its Temp\ folder
    EXPECT_EQ(count(calls, "GetFileAttributesA", "~z"), 0);
    EXPECT_EQ(count(calls, "CreateDirectoryA", "~zset.tmp"), 1);
    EXPECT_EQ(count(calls, "CopyFileA", "~zset.tmp\\"), 3);
    EXPECT_EQ(count(calls, "RemoveDirectoryA", "~zset.tmp"), 1);
    EXPECT_EQ(Dest(), (std::vector<std::string>{"a.dll", "b.dll", "c.dll", "d.dll"}));

    ASSERT_TRUE(machine().MakeDirs(dest_ + "Temp\\"));
    struct Row {
        const char* leftover;
        bool listingRefused;
    };
    const Row rows[] = {
        {"C.~ZC", false},
        {"Temp\\d.~zc", false},
        {"~zset.tmp\\C.DLL", false},
        {"Temp\\~ZSET.TMP\\d.dll", false},
        {"b.~zc", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.leftover);
        const std::string leftover = dest_ + r.leftover;
        ASSERT_TRUE(machine().MakeDirs(leftover.substr(0, leftover.rfind('\\') + 1)));
        ASSERT_TRUE(machine().WriteFile(leftover, "cut"));
        if (r.listingRefused) {
            faults().Fail("FindFirstFileA", os::kErrorAccessDenied);
        }
        calls = install();
        faults().Clear();
        EXPECT_FALSE(machine().ReadFile(leftover).has_value());
        EXPECT_EQ(Dest(), (std::vector<std::string>{"Temp", "a.dll", "b.dll", "c.dll", "d.dll"}));
        EXPECT_TRUE(machine().List(dest_ + "Temp\\").empty());
        EXPECT_EQ(machine().ReadFile(dest_ + "c.dll"), "c.dll");
    }
    // The refused listing asked for every temporary name: two leftovers for
    // each of the three files, and a copying folder in Temp\ for each and
    // beside the first (the loop made its own there for the other two).
    EXPECT_EQ(count(calls, "GetFileAttributesA", "~zc"), 6);
    EXPECT_EQ(count(calls, "GetFileAttributesA", "~zset.tmp"), 4);
}

// A run stopped inside the loop between a copy and its move leaves the old
// file and the whole new one in the copying folder; the next run puts the
// new file in place and leaves no copying folder, and an uninstall after
// such a stop leaves none either.
TEST_F(WholeCopyTest, AStopInsideTheLoopIsFinishedByTheNextRun) {
    for (const bool uninstall : {false, true}) {
        SCOPED_TRACE(uninstall ? "uninstall" : "install");
        ASSERT_TRUE(machine().WriteFile(dest_ + "a.dll", "old"));
        StopAt("MoveFileExA");
        // The step catches the stop; what it leaves is what a kill leaves.
        EXPECT_EQ(Install(FileRecord(src_, "a.dll", dest_, "a.dll")), 0);
        faults().Restart();
        EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "old");
        EXPECT_EQ(machine().ReadFile(dest_ + "~zset.tmp\\a.dll"), "new bytes");
        if (uninstall) {
            FileData installed = FileRecord(src_, "a.dll", dest_, "a.dll");
            EXPECT_EQ(UninstallFiles(1, &installed, &word_), 1);
            EXPECT_TRUE(Dest().empty());
        } else {
            EXPECT_EQ(Install(FileRecord(src_, "a.dll", dest_, "a.dll")), 1);
            EXPECT_EQ(machine().ReadFile(dest_ + "a.dll"), "new bytes");
            EXPECT_EQ(Dest(), std::vector<std::string>{"a.dll"});
        }
    }
}

// Where the copying folder cannot be had (a file of its name there, or a
// destination of that name) the copy goes under the temporary name beside
// the destination, and is whole all the same.
TEST_F(WholeCopyTest, WithoutACopyingFolderTheTemporaryNameServes) {
    ASSERT_TRUE(machine().WriteFile(src_ + "~zset.tmp", "shipped"));
    struct Row {
        const char* blocker;  // a file of the copying folder's name, or null
        const char* name;
    };
    const Row rows[] = {{"~ZSET.TMP", "a.dll"}, {nullptr, "~zset.tmp"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.blocker != nullptr) {
            ASSERT_TRUE(machine().WriteFile(dest_ + r.blocker, "someone's"));
        }
        std::vector<os::FaultInjector::Call> calls;
        faults().Record(&calls);
        EXPECT_EQ(Install(FileRecord(src_, r.name, dest_, r.name)), 1);
        faults().Record(nullptr);
        EXPECT_EQ(machine().ReadFile(dest_ + r.name), machine().ReadFile(src_ + r.name));
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const os::FaultInjector::Call& c) {
            return c.op == "MoveFileExA" && ToLower(c.argument).find(".~zc") != std::string::npos;
        }));
        if (r.blocker != nullptr) {
            EXPECT_EQ(machine().ReadFile(dest_ + r.blocker), "someone's");
            ASSERT_TRUE(machine().Remove(dest_ + r.blocker));
        }
    }
    EXPECT_EQ(Dest(), (std::vector<std::string>{"a.dll", "~zset.tmp"}));
}

// Near the path limit the copy is made under a name of the destination's
// length, so it fits there too.
TEST_F(WholeCopyTest, ADestinationAtThePathLimitIsCopiedWhole) {
    const size_t limit = 259;  // MAX_PATH less its terminator
    std::string dir = dest_;
    while (dir.size() + 101 < 240) {
        dir += std::string(100, 'd') + "\\";
    }
    dir += std::string(240 - dir.size() - 1, 'e') + "\\";
    ASSERT_TRUE(machine().MakeDirs(dir));
    const std::string destination = dir + std::string(limit - dir.size() - 4, 'n') + ".dll";
    ASSERT_EQ(destination.size(), limit);
    ASSERT_TRUE(machine().WriteFile(destination, "old"));
    EXPECT_EQ(CopyFileWhole((src_ + "a.dll").c_str(), destination.c_str()), os::kErrorSuccess);
    EXPECT_EQ(machine().ReadFile(destination), "new bytes");
    EXPECT_EQ(machine().List(dir).size(), 1u);
}

}  // namespace
}  // namespace zor::test
