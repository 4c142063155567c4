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

}  // namespace
}  // namespace zor::test
