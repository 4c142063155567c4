// The simulated machine's files on a host that fails: a full disk, a device
// that cannot write, a place the host does not let anyone write, each
// answered as the system answers it, and no cut copy left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sim/sim_backend.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

class SimHostErrorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_ = std::make_unique<sim::SimMachine>(root_);
        files_ = std::make_unique<sim::SimFiles>(*m_);
        profile_ = std::make_unique<sim::SimProfile>(*m_);
        ASSERT_TRUE(m_->MakeDirectories("C:\\r"));
        ASSERT_TRUE(m_->WriteFile("C:\\r\\src.dll", std::string(200000, 'x')));
    }
    void TearDown() override {
        profile_.reset();
        files_.reset();
        m_.reset();
    }
    // A name of C:\r that leads to a host place outside the machine.
    void Link(const char* name, const char* hostTarget) {
        std::error_code ec;
        fs::create_symlink(hostTarget, root_ / "c" / "r" / name, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    bool Exists(const char* path) {
        os::DWORD a = 0;
        return files_->GetFileAttributesA(path, &a) == 0;
    }

    ScratchFolder scratch_{"zt-hosterr"};
    const std::filesystem::path& root_ = scratch_.path();
    std::unique_ptr<sim::SimMachine> m_;
    std::unique_ptr<sim::SimFiles> files_;
    std::unique_ptr<sim::SimProfile> profile_;
};

TEST_F(SimHostErrorsTest, AFullDiskIs112AndTheCutCopyIsGone) {
    Link("full.dll", "/dev/full");  // every write: no space left
    ASSERT_TRUE(Exists("C:\\r\\full.dll"));
    EXPECT_EQ(files_->CopyFileA("C:\\r\\src.dll", "C:\\r\\full.dll", false), os::kErrorDiskFull);
    EXPECT_FALSE(Exists("C:\\r\\full.dll"));
    // The source is as it was, and the name can take a copy again.
    EXPECT_EQ(m_->ReadFile("C:\\r\\src.dll").value_or("").size(), 200000u);
    EXPECT_EQ(files_->CopyFileA("C:\\r\\src.dll", "C:\\r\\full.dll", true), 0u);
    EXPECT_EQ(m_->ReadFile("C:\\r\\full.dll").value_or("").size(), 200000u);
}

TEST_F(SimHostErrorsTest, ADeviceThatCannotWriteIs1117) {
    Link("eio.dll", "/proc/self/mem");  // a write at offset 0: an I/O error
    EXPECT_EQ(files_->CopyFileA("C:\\r\\src.dll", "C:\\r\\eio.dll", false), os::kErrorIoDevice);
    EXPECT_FALSE(Exists("C:\\r\\eio.dll"));
}

TEST_F(SimHostErrorsTest, APlaceTheHostRefusesIsAccessDenied) {
    if (!fs::is_directory("/sys")) {
        GTEST_SKIP() << "no /sys on this host";
    }
    Link("sys", "/sys");  // no file can be made there, not even by root
    EXPECT_EQ(files_->CopyFileA("C:\\r\\src.dll", "C:\\r\\sys\\zt.dll", false),
              os::kErrorAccessDenied);
    EXPECT_EQ(
        files_->CreateFileAndClose("C:\\r\\sys\\zt.dll", os::kGenericWrite, 0, os::kCreateAlways),
        os::kErrorAccessDenied);
    EXPECT_EQ(files_->CreateDirectoryA("C:\\r\\sys\\ztdir"), os::kErrorAccessDenied);
    os::DWORD error = 0;
    EXPECT_EQ(files_->OpenTextForAppend("C:\\r\\sys\\zt.log", &error), nullptr);
    EXPECT_EQ(error, os::kErrorAccessDenied);
    EXPECT_EQ(profile_->WritePrivateProfileSectionA("S", "a=1\0", "C:\\r\\sys\\zt.ini"),
              os::kErrorAccessDenied);
}

TEST_F(SimHostErrorsTest, AFolderPathOver247CharactersIsRefused) {
    // 248 characters with the terminator is the most a folder's path takes.
    const std::string base = "C:\\r\\";
    const std::string fits = base + std::string(247 - base.size(), 'd');
    const std::string over = base + std::string(248 - base.size(), 'e');
    EXPECT_EQ(files_->CreateDirectoryA(over.c_str()), os::kErrorFilenameExcedRange);
    EXPECT_FALSE(Exists(over.c_str()));
    ASSERT_EQ(files_->CreateDirectoryA(fits.c_str()), 0u);
    EXPECT_TRUE(Exists(fits.c_str()));
    // Counted on the full path: a relative name below the current directory.
    m_->currentDirectory = base;
    EXPECT_EQ(files_->CreateDirectoryA(std::string(248 - base.size(), 'f').c_str()),
              os::kErrorFilenameExcedRange);
    EXPECT_EQ(files_->CreateDirectoryA(std::string(246 - base.size(), 'f').c_str()), 0u);
    // A file below the longest folder may still bring the path to 259.
    const std::string file = fits + "\\" + std::string(259 - fits.size() - 1, 'x');
    EXPECT_EQ(files_->CreateFileAndClose(file.c_str(), os::kGenericWrite, 0, os::kCreateNew), 0u);
}

}  // namespace
}  // namespace zor::test
