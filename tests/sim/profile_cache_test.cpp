// The simulated section reader keeps the files it parsed: every answer is
// the one a fresh reader gives, whether the file was written through the
// machine or replaced, resized or touched from outside.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_profile.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class ProfileCacheTest : public TestEnv {
  protected:
    // The section's answer through the platform's (caching) reader.
    std::string Read(const std::string& path, const char* section, os::DWORD size = 256) {
        std::vector<char> buffer(size, 'x');
        os::DWORD error = 99;
        const os::DWORD n = os::Profile().GetPrivateProfileSectionA(section, buffer.data(), size,
                                                                    path.c_str(), &error);
        return std::to_string(n) + "/" + std::to_string(error) + ":" + Shown(buffer, n);
    }
    // The same through a reader that has never seen the file.
    std::string ReadFresh(const std::string& path, const char* section, os::DWORD size = 256) {
        sim::SimProfile fresh(*sim());
        std::vector<char> buffer(size, 'x');
        os::DWORD error = 99;
        const os::DWORD n =
            fresh.GetPrivateProfileSectionA(section, buffer.data(), size, path.c_str(), &error);
        return std::to_string(n) + "/" + std::to_string(error) + ":" + Shown(buffer, n);
    }
    // The answer, the error and the bytes up to the final NUL (two NULs for
    // an empty answer).
    static std::string Shown(const std::vector<char>& buffer, os::DWORD n) {
        const size_t shown = n + 1 < 2 ? 2 : n + 1;
        return std::string(buffer.data(), shown < buffer.size() ? shown : buffer.size());
    }
    fs::path Host(const std::string& path) { return sim()->Resolve(path).host; }
    static void WriteHost(const fs::path& host, const std::string& bytes) {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
};

const std::string kOld = "[S]\r\na=1\r\n";
const std::string kNew = "[S]\r\na=2\r\n";  // the same size

TEST_F(ProfileCacheTest, WritesThroughTheMachineAreSeenAtOnce) {
    const std::string path = Scratch() + "s.ini";
    const std::string other = Scratch() + "other.ini";
    struct Writer {
        const char* name;
        std::function<bool()> write;
    };
    const std::vector<Writer> writers = {
        {"machine write", [&] { return sim()->WriteFile(path, kNew); }},
        {"copy over it",
         [&] {
             return sim()->WriteFile(other, kNew) &&
                    os::Files().CopyFileA(other.c_str(), path.c_str(), false) == 0;
         }},
        {"move over it",
         [&] {
             return sim()->WriteFile(other, kNew) &&
                    os::Files().MoveFileExA(other.c_str(), path.c_str(),
                                            os::kMoveFileReplaceExisting) == 0;
         }},
        {"deleted and written anew",
         [&] {
             return os::Files().DeleteFileA(path.c_str()) == 0 && sim()->WriteFile(path, kNew);
         }},
        {"section written",
         [&] {
             return os::Profile().WritePrivateProfileSectionA("S", "a=2\0", path.c_str()) == 0;
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(sim()->WriteFile(path, kOld));
        EXPECT_EQ(Read(path, "S"), "4/0:a=1\0\0"s);
        const auto before = fs::last_write_time(Host(path));
        ASSERT_TRUE(w.write());
        // The host may give the same time within its tick: the machine's
        // own record of the write is what must tell.
        fs::last_write_time(Host(path), before);
        EXPECT_EQ(Read(path, "S"), "4/0:a=2\0\0"s);
        EXPECT_EQ(Read(path, "S"), ReadFresh(path, "S"));
    }
    // A file that went away is missing, not remembered.
    ASSERT_EQ(os::Files().DeleteFileA(path.c_str()), 0u);
    EXPECT_EQ(Read(path, "S"), "0/2:\0\0"s);
}

TEST_F(ProfileCacheTest, AFileReplacedFromOutsideIsReadAgain) {
    const std::string path = Scratch() + "s.ini";
    ASSERT_TRUE(sim()->WriteFile(path, kOld));
    EXPECT_EQ(Read(path, "S"), "4/0:a=1\0\0"s);
    // Written beside and renamed over it, as an editor saves: same size,
    // perhaps the same host time, another file.
    const fs::path host = Host(path);
    const fs::path beside = host.string() + ".new";
    WriteHost(beside, kNew);
    fs::last_write_time(beside, fs::last_write_time(host));
    fs::rename(beside, host);
    EXPECT_EQ(Read(path, "S"), "4/0:a=2\0\0"s);
    EXPECT_EQ(Read(path, "S"), ReadFresh(path, "S"));
}

TEST_F(ProfileCacheTest, AChangeOfSizeOrTimeFromOutsideIsReadAgain) {
    const std::string path = Scratch() + "s.ini";
    ASSERT_TRUE(sim()->WriteFile(path, kOld));
    const fs::path host = Host(path);
    const auto t0 = fs::last_write_time(host);
    EXPECT_EQ(Read(path, "S"), "4/0:a=1\0\0"s);

    // The same file, a new size, the old time.
    WriteHost(host, "[S]\r\na=10\r\n");
    fs::last_write_time(host, t0);
    EXPECT_EQ(Read(path, "S"), "5/0:a=10\0\0"s);

    // The same file and size, a new time.
    WriteHost(host, "[S]\r\na=20\r\n");
    fs::last_write_time(host, t0 + std::chrono::seconds(2));
    EXPECT_EQ(Read(path, "S"), "5/0:a=20\0\0"s);
    EXPECT_EQ(Read(path, "S"), ReadFresh(path, "S"));
}

TEST_F(ProfileCacheTest, ScriptsReadAlternatelyAnswerAsAFreshReader) {
    // More files than the reader keeps, each with sections of the same
    // names, comments, a duplicate section and lines before any header.
    std::vector<std::string> paths;
    for (int i = 0; i < 11; ++i) {
        const std::string n = std::to_string(i);
        paths.push_back(Scratch() + "script" + n + ".ini");
        ASSERT_TRUE(sim()->WriteFile(
            paths.back(), "top=" + n + "\r\n[Files]\r\nf" + n + "=x\r\n;note " + n + "\r\ng = " +
                              n + "\r\n[files]\r\nlater=1\r\n[Keys]\r\nk=" + n + "\r\n"));
    }
    const char* sections[] = {"Files", "KEYS", "", "Missing"};
    const os::DWORD sizes[] = {256, 8, 2};
    for (int round = 0; round < 3; ++round) {
        // The 9x family keeps the comment lines, also of a kept file.
        sim()->os.platformId = round == 1 ? os::kVerPlatformWin32Windows : os::kVerPlatformWin32Nt;
        for (const char* section : sections) {
            for (const std::string& path : paths) {
                for (os::DWORD size : sizes) {
                    SCOPED_TRACE(path + " [" + section + "] " + std::to_string(size));
                    EXPECT_EQ(Read(path, section, size), ReadFresh(path, section, size));
                }
            }
        }
    }
    sim()->os.platformId = os::kVerPlatformWin32Nt;
    EXPECT_EQ(Read(paths[3], "Files"), "9/0:f3=x\0g=3\0\0"s);
    EXPECT_EQ(Read(paths[0], "Files"), "9/0:f0=x\0g=0\0\0"s);
    EXPECT_EQ(Read(paths[3], ""), "6/0:top=3\0\0"s);
}

}  // namespace
}  // namespace zor::test
