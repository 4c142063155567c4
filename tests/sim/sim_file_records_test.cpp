// What the simulated machine keeps per file beyond its bytes (attributes
// and last-write time) follows the file through renames, copies and
// deletions, and a name used again starts afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sim/sim_backend.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

class SimFileRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_ = std::make_unique<sim::SimMachine>(root_);
        files_ = std::make_unique<sim::SimFiles>(*m_);
        ASSERT_TRUE(m_->MakeDirectories("C:\\r"));
    }
    void TearDown() override {
        files_.reset();
        m_.reset();
    }
    // "attributes@time" of a file, time in minutes before now; "missing".
    std::string State(const char* path) {
        os::FileAttributeData data{};
        if (files_->GetFileAttributesExA(path, &data) != 0) {
            return "missing";
        }
        const uint64_t now = os::FileTimeValue(m_->NowUtc());
        const uint64_t t = os::FileTimeValue(data.ftLastWriteTime);
        return std::to_string(data.dwFileAttributes) + "@" +
               std::to_string((now - t) / 600000000ull);
    }
    // Writes a file, dated minutes ago, with attributes.
    void Make(const char* path, int minutesAgo, os::DWORD attributes) {
        ASSERT_TRUE(m_->WriteFile(path, path));
        const uint64_t t = os::FileTimeValue(m_->NowUtc()) - minutesAgo * 600000000ull;
        ASSERT_TRUE(m_->SetLastWriteTime(std::string_view(path), os::MakeFileTime(t)));
        ASSERT_EQ(files_->SetFileAttributesA(path, attributes), 0u);
    }

    ScratchFolder scratch_{"zt-records"};
    const std::filesystem::path& root_ = scratch_.path();
    std::unique_ptr<sim::SimMachine> m_;
    std::unique_ptr<sim::SimFiles> files_;
};

constexpr os::DWORD kRo = os::kFileAttributeReadOnly;
constexpr os::DWORD kHidden = os::kFileAttributeHidden;
constexpr os::DWORD kArchive = os::kFileAttributeArchive;

TEST_F(SimFileRecordsTest, ARenamedFileTakesItsRecordAndTheOldNameStartsAfresh) {
    Make("C:\\r\\a.dll", 30, kRo | kHidden);
    ASSERT_EQ(files_->MoveFileExA("C:\\r\\a.dll", "C:\\r\\B.dll", 0), 0u);
    EXPECT_EQ(State("C:\\r\\b.dll"), std::to_string(kRo | kHidden | kArchive) + "@30");
    EXPECT_EQ(State("C:\\r\\a.dll"), "missing");
    // A file made again under the old name keeps nothing of the old one.
    m_->Advance(5 * 60000);
    ASSERT_TRUE(m_->WriteFile("C:\\r\\A.DLL", "new"));
    EXPECT_EQ(State("C:\\r\\a.dll"), std::to_string(kArchive) + "@0");
    EXPECT_EQ(State("C:\\r\\b.dll"), std::to_string(kRo | kHidden | kArchive) + "@35");
}

TEST_F(SimFileRecordsTest, AFileMovedOverAnotherReplacesItsRecord) {
    Make("C:\\r\\mover.dll", 10, kHidden);
    Make("C:\\r\\target.dll", 20, os::kFileAttributeSystem);
    ASSERT_EQ(
        files_->MoveFileExA("C:\\r\\mover.dll", "C:\\r\\target.dll", os::kMoveFileReplaceExisting),
        0u);
    EXPECT_EQ(State("C:\\r\\target.dll"), std::to_string(kHidden | kArchive) + "@10");
    // A mover without attributes leaves the target none.
    Make("C:\\r\\plain.dll", 40, 0);
    ASSERT_EQ(
        files_->MoveFileExA("C:\\r\\plain.dll", "C:\\r\\target.dll", os::kMoveFileReplaceExisting),
        0u);
    EXPECT_EQ(State("C:\\r\\target.dll"), std::to_string(kArchive) + "@40");
    // Renamed to another spelling of its own name, it keeps its record.
    ASSERT_EQ(files_->MoveFileExA("C:\\r\\target.dll", "C:\\r\\TARGET.dll", 0), 0u);
    EXPECT_EQ(State("C:\\r\\target.dll"), std::to_string(kArchive) + "@40");
}

TEST_F(SimFileRecordsTest, CopiesAndDeletionsKeepRecordsApart) {
    Make("C:\\r\\src.dll", 50, kRo);
    Make("C:\\r\\dst.dll", 5, kHidden);
    // A copy takes the source's attributes and time, none of its own.
    ASSERT_EQ(files_->CopyFileA("C:\\r\\src.dll", "C:\\r\\dst.dll", false), 0u);
    EXPECT_EQ(State("C:\\r\\dst.dll"), std::to_string(kRo | kArchive) + "@50");
    ASSERT_EQ(files_->SetFileAttributesA("C:\\r\\dst.dll", 0), 0u);
    ASSERT_EQ(files_->DeleteFileA("C:\\r\\dst.dll"), 0u);
    EXPECT_EQ(State("C:\\r\\dst.dll"), "missing");
    // The source is untouched; a copy of a file without attributes has none.
    EXPECT_EQ(State("C:\\r\\src.dll"), std::to_string(kRo | kArchive) + "@50");
    Make("C:\\r\\none.dll", 15, 0);
    ASSERT_EQ(files_->CopyFileA("C:\\r\\none.dll", "C:\\r\\dst.dll", false), 0u);
    EXPECT_EQ(State("C:\\r\\dst.dll"), std::to_string(kArchive) + "@15");
    // Files of the same name in other directories have records of their own.
    ASSERT_TRUE(m_->MakeDirectories("C:\\r\\sub"));
    Make("C:\\r\\sub\\src.dll", 25, kHidden);
    EXPECT_EQ(State("C:\\r\\sub\\src.dll"), std::to_string(kHidden | kArchive) + "@25");
    EXPECT_EQ(State("C:\\r\\src.dll"), std::to_string(kRo | kArchive) + "@50");
}

TEST_F(SimFileRecordsTest, ARenamedFolderKeepsTheRecordsOfEverythingInIt) {
    ASSERT_TRUE(m_->MakeDirectories("C:\\r\\app\\bin\\deep"));
    ASSERT_TRUE(m_->MakeDirectories("C:\\r\\apple"));
    Make("C:\\r\\app\\top.ini", 70, kHidden);
    Make("C:\\r\\app\\bin\\tool.exe", 60, kRo);
    Make("C:\\r\\app\\bin\\deep\\a.dll", 45, kRo | kHidden);
    Make("C:\\r\\apple\\other.txt", 30, kHidden);  // a neighbour whose name starts alike
    char shortName[300];
    os::DWORD error = 0;
    Make("C:\\r\\app\\bin\\a long name.dat", 20, 0);
    ASSERT_GT(files_->GetShortPathNameA("C:\\r\\app\\bin\\a long name.dat", shortName,
                                        sizeof shortName, &error),
              0u);
    ASSERT_EQ(files_->MoveFileExA("C:\\r\\app", "C:\\r\\App2", 0), 0u);
    EXPECT_EQ(State("C:\\r\\app2\\top.ini"), std::to_string(kHidden | kArchive) + "@70");
    EXPECT_EQ(State("C:\\r\\app2\\bin\\tool.exe"), std::to_string(kRo | kArchive) + "@60");
    EXPECT_EQ(State("C:\\r\\app2\\bin\\deep\\a.dll"),
              std::to_string(kRo | kHidden | kArchive) + "@45");
    EXPECT_EQ(State("C:\\r\\apple\\other.txt"), std::to_string(kHidden | kArchive) + "@30");
    // The short name given out goes with the file.
    std::string moved(shortName);
    moved.replace(0, std::string("C:\\r\\app").size(), "C:\\r\\app2");
    EXPECT_EQ(m_->ReadFile(moved).value_or("missing"), "C:\\r\\app\\bin\\a long name.dat");
    // A folder made again under the old name starts afresh.
    ASSERT_TRUE(m_->MakeDirectories("C:\\r\\app\\bin"));
    m_->Advance(5 * 60000);
    ASSERT_TRUE(m_->WriteFile("C:\\r\\app\\bin\\tool.exe", "new"));
    EXPECT_EQ(State("C:\\r\\app\\bin\\tool.exe"), std::to_string(kArchive) + "@0");
    EXPECT_EQ(State("C:\\r\\app2\\bin\\tool.exe"), std::to_string(kRo | kArchive) + "@65");
    // Moved once more, into another folder, the records follow again.
    ASSERT_EQ(files_->MoveFileExA("C:\\r\\app2\\bin", "C:\\r\\apple\\bin", 0), 0u);
    EXPECT_EQ(State("C:\\r\\apple\\bin\\deep\\a.dll"),
              std::to_string(kRo | kHidden | kArchive) + "@50");
    EXPECT_EQ(State("C:\\r\\app2\\bin\\tool.exe"), "missing");
}

}  // namespace
}  // namespace zor::test
