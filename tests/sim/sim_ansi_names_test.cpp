// The simulated machine's names are Windows-1252 (its ANSI code page); its
// host folder's names are UTF-8. Every name crosses converted, both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_text.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

TEST(SimAnsiNamesText, HostNamesAndTheirWindowsForms) {
    struct Row {
        const char* host;
        const char* ansi;
    };
    const Row rows[] = {
        {"plain.txt", "plain.txt"},
        {"\xC3\x9C"
         "bersicht.txt",
         "\xDC"
         "bersicht.txt"},
        {"\xE2\x82\xAC \xC5\xA0\xC5\x93", "\x80 \x8A\x9C"},  // euro, S caron, oe
        {"\xC2\x81", "\x81"},                                // a byte that stands for no character
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "??.txt"},          // no Windows-1252 form
        {"\xF0\x9F\x98\x80", "?"},                           // beyond 16 bits: one character
        {"R\xD6.txt", "R?.txt"},                             // not UTF-8 at all
        {"\xC0\xAF", "??"},                                  // an over-long form
        {"\xED\xA0\x80", "???"},                             // a surrogate
        {"\xE2\x82", "??"},                                  // cut short
    };
    for (const Row& r : rows) {
        EXPECT_EQ(sim::HostNameToAnsi(r.host), r.ansi) << r.host;
    }
    // Every Windows-1252 name goes to the host and back unchanged.
    std::string all;
    for (int c = 0x20; c < 0x100; ++c) {
        all += static_cast<char>(c);
    }
    EXPECT_EQ(sim::HostNameToAnsi(sim::AnsiNameToHost(all)), all);
    // Letters beyond ASCII fold to their small forms, as names are matched.
    EXPECT_EQ(sim::FoldHostName(sim::AnsiNameToHost("\xDC\xC0\xDE\xD7\xDF\x8A\x8C\x8E\x9F")),
              sim::AnsiNameToHost("\xFC\xE0\xFE\xD7\xDF\x9A\x9C\x9E\xFF"));
}

class SimAnsiNamesTest : public ::testing::Test {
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
    // A file made on the host side, under a host name.
    void HostFile(const std::string& hostName) {
        std::ofstream(root_ / "c" / "r" / hostName) << hostName;
    }
    std::string LongName(const std::string& path) {
        char buffer[300];
        os::DWORD error = 0;
        if (files_->GetLongPathNameA(path.c_str(), buffer, sizeof buffer, &error) == 0) {
            return "err=" + std::to_string(error);
        }
        return buffer;
    }

    ScratchFolder scratch_{"zt-ansi"};
    const std::filesystem::path& root_ = scratch_.path();
    std::unique_ptr<sim::SimMachine> m_;
    std::unique_ptr<sim::SimFiles> files_;
};

TEST_F(SimAnsiNamesTest, TheMachineWritesUtf8AndReadsItBack) {
    ASSERT_EQ(files_->CreateDirectoryA("C:\\r\\D\xE9j\xE0"), 0u);
    ASSERT_TRUE(m_->WriteFile("C:\\r\\D\xE9j\xE0\\\x80uro.txt", "e"));
    ASSERT_TRUE(fs::exists(root_ / "c" / "r" / "D\xC3\xA9j\xC3\xA0" /
                           "\xE2\x82\xAC"
                           "uro.txt"));
    // Found by the other case of its letters, and named as it is.
    EXPECT_EQ(LongName("C:\\r\\d\xC9J\xC0\\\x80URO.TXT"), "C:\\r\\D\xE9j\xE0\\\x80uro.txt");
    ASSERT_EQ(files_->MoveFileExA("C:\\r\\d\xE9j\xE0", "C:\\r\\\xC6ther", 0), 0u);
    EXPECT_TRUE(fs::exists(root_ / "c" / "r" / "\xC3\x86ther" /
                           "\xE2\x82\xAC"
                           "uro.txt"));
    EXPECT_EQ(m_->ReadFile("C:\\r\\\xE6THER\\\x80uro.txt").value_or("missing"), "e");
    // Its short name leads to it.
    char buffer[300];
    os::DWORD error = 0;
    ASSERT_GT(
        files_->GetShortPathNameA("C:\\r\\\xC6ther\\\x80uro.txt", buffer, sizeof buffer, &error),
        0u);
    EXPECT_EQ(m_->ReadFile(buffer).value_or("missing"), "e");
}

TEST_F(SimAnsiNamesTest, AHostNameWithoutAWindowsFormCannotBeOpened) {
    HostFile("\xC3\x9C.txt");      // has one
    HostFile("\xE6\x97\xA5.txt");  // has none
    HostFile("R\xD6.txt");         // no UTF-8
    EXPECT_EQ(LongName("C:\\r\\\xFC.txt"), "C:\\r\\\xDC.txt");
    EXPECT_EQ(m_->ReadFile("C:\\r\\\xDC.txt").value_or("missing"), "\xC3\x9C.txt");
    // As the system shows it, with "?", which no name may hold.
    os::DWORD attributes = 0;
    EXPECT_EQ(files_->GetFileAttributesA("C:\\r\\?.txt", &attributes), os::kErrorInvalidName);
    EXPECT_EQ(files_->GetFileAttributesA("C:\\r\\R?.txt", &attributes), os::kErrorInvalidName);
    // The raw byte names another name, which is not there.
    EXPECT_EQ(files_->GetFileAttributesA("C:\\r\\R\xD6.txt", &attributes), os::kErrorFileNotFound);
}

}  // namespace
}  // namespace zor::test
