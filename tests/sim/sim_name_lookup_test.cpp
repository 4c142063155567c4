// The simulated machine finds a name in any letter case through an index of
// each directory's names: the index follows every change of the directory,
// made through the machine or from outside it.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

class SimNameLookupTest : public TestEnv {
  protected:
    // The host name the path leads to, or "" when nothing is there.
    std::string Found(const std::string& path) {
        const sim::ResolvedPath r = sim()->Resolve(path);
        return r.error == 0 && r.exists ? r.host.filename().string() : "";
    }
    fs::path HostDir() { return sim()->Resolve(Scratch()).host; }
};

TEST_F(SimNameLookupTest, OtherSpellingsFollowEveryChangeOfTheDirectory) {
    ASSERT_TRUE(sim()->WriteFile(Scratch() + "Alpha.txt", "a"));
    EXPECT_EQ(Found(Scratch() + "ALPHA.TXT"), "Alpha.txt");
    EXPECT_EQ(Found(Scratch() + "beta.txt"), "");

    // Made from outside: found in any spelling at once.
    std::ofstream(HostDir() / "Beta.TXT") << "b";
    EXPECT_EQ(Found(Scratch() + "beta.txt"), "Beta.TXT");

    // Renamed and removed from outside.
    fs::rename(HostDir() / "Beta.TXT", HostDir() / "Gamma.txt");
    EXPECT_EQ(Found(Scratch() + "BETA.txt"), "");
    EXPECT_EQ(Found(Scratch() + "gamma.TXT"), "Gamma.txt");
    fs::remove(HostDir() / "Gamma.txt");
    EXPECT_EQ(Found(Scratch() + "GAMMA.txt"), "");

    // Through the machine: a copy, a move and a deletion.
    const std::string alpha = Scratch() + "alpha.txt";
    ASSERT_EQ(os::Files().CopyFileA(alpha.c_str(), (Scratch() + "Delta.txt").c_str(), false), 0u);
    EXPECT_EQ(Found(Scratch() + "DELTA.TXT"), "Delta.txt");
    ASSERT_EQ(os::Files().MoveFileExA((Scratch() + "delta.txt").c_str(),
                                      (Scratch() + "Epsilon.txt").c_str(), 0),
              0u);
    EXPECT_EQ(Found(Scratch() + "delta.TXT"), "");
    EXPECT_EQ(Found(Scratch() + "EPSILON.txt"), "Epsilon.txt");
    ASSERT_EQ(os::Files().DeleteFileA((Scratch() + "EPSILON.TXT").c_str()), 0u);
    EXPECT_EQ(Found(Scratch() + "epsilon.txt"), "");

    // A directory made in another spelling is walked through.
    ASSERT_EQ(os::Files().CreateDirectoryA((Scratch() + "Sub").c_str()), 0u);
    ASSERT_TRUE(sim()->WriteFile(Scratch() + "sub\\Inner.txt", "i"));
    EXPECT_EQ(Found(Scratch() + "SUB\\inner.TXT"), "Inner.txt");
}

// Every change the machine makes to a directory's names is carried into the
// index it keeps: each lookup after it, in another spelling, answers as a
// fresh walk of the directory would, including a change from outside just
// after the machine's own.
TEST_F(SimNameLookupTest, TheIndexFollowsMovesDeletionsAndRemovals) {
    const std::string dir = Scratch();
    auto move = [](const std::string& from, const std::string& to, os::DWORD flags) {
        return os::Files().MoveFileExA(from.c_str(), to.c_str(), flags);
    };
    for (const char* name : {"One.txt", "Two.txt", "Three.txt"}) {
        ASSERT_TRUE(sim()->WriteFile(dir + name, name));
    }
    ASSERT_EQ(os::Files().CreateDirectoryA((dir + "Other").c_str()), 0u);
    EXPECT_EQ(Found(dir + "ONE.TXT"), "One.txt");  // the index made
    EXPECT_EQ(Found(dir + "OTHER\\missing.txt"), "");

    // Within one directory, onto a new name and over an existing one.
    ASSERT_EQ(move(dir + "one.txt", dir + "Four.txt", 0), 0u);
    EXPECT_EQ(Found(dir + "ONE.txt"), "");
    EXPECT_EQ(Found(dir + "four.TXT"), "Four.txt");
    ASSERT_EQ(move(dir + "FOUR.txt", dir + "two.TXT", os::kMoveFileReplaceExisting), 0u);
    EXPECT_EQ(Found(dir + "four.txt"), "");
    EXPECT_EQ(Found(dir + "TWO.TXT"), "Two.txt");
    EXPECT_EQ(*sim()->ReadFile(dir + "two.txt"), "One.txt");
    // Onto itself in another letter case: still there.
    ASSERT_EQ(move(dir + "two.txt", dir + "TWO.TXT", os::kMoveFileReplaceExisting), 0u);
    EXPECT_EQ(Found(dir + "Two.TXT"), "Two.txt");

    // Between two directories, both ways.
    ASSERT_EQ(move(dir + "THREE.TXT", dir + "other\\Five.txt", 0), 0u);
    EXPECT_EQ(Found(dir + "three.txt"), "");
    EXPECT_EQ(Found(dir + "OTHER\\FIVE.TXT"), "Five.txt");
    ASSERT_EQ(move(dir + "other\\five.txt", dir + "Three.TXT", 0), 0u);
    EXPECT_EQ(Found(dir + "other\\FIVE.txt"), "");
    EXPECT_EQ(Found(dir + "three.txt"), "Three.TXT");

    // Deleted, then made again from outside in another spelling.
    ASSERT_EQ(os::Files().DeleteFileA((dir + "THREE.txt").c_str()), 0u);
    EXPECT_EQ(Found(dir + "Three.txt"), "");
    std::ofstream(HostDir() / "tHREE.txt") << "3";
    EXPECT_EQ(Found(dir + "THREE.TXT"), "tHREE.txt");

    // A folder removed, and one moved.
    ASSERT_EQ(os::Files().CreateDirectoryA((dir + "Gone").c_str()), 0u);
    EXPECT_EQ(Found(dir + "GONE"), "Gone");
    ASSERT_EQ(os::Files().RemoveDirectoryA((dir + "gone").c_str()), 0u);
    EXPECT_EQ(Found(dir + "GONE"), "");
    ASSERT_EQ(move(dir + "OTHER", dir + "Moved", 0), 0u);
    EXPECT_EQ(Found(dir + "other"), "");
    EXPECT_EQ(Found(dir + "MOVED"), "Moved");

    // Two spellings of one name made from outside: the one that stays is
    // found after the other is taken away.
    std::ofstream(HostDir() / "Twin.txt") << "a";
    std::ofstream(HostDir() / "TWIN.txt") << "b";
    EXPECT_NE(Found(dir + "twin.txt"), "");
    ASSERT_EQ(os::Files().DeleteFileA((dir + "Twin.txt").c_str()), 0u);
    EXPECT_EQ(Found(dir + "twin.txt"), "TWIN.txt");
    ASSERT_EQ(move(dir + "TWIN.txt", dir + "Single.txt", 0), 0u);
    EXPECT_EQ(Found(dir + "twin.txt"), "");
    EXPECT_EQ(Found(dir + "SINGLE.TXT"), "Single.txt");
}

}  // namespace
}  // namespace zor::test
