// How the simulated machine finds a path on its host folder: the spelling
// as written first, any other letter case or a short name otherwise, the
// names a directory's index keeps current as the machine makes entries, and
// changes made from outside between calls.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_versions.h"
#include "support/pe_fixture.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

class SimPathLookupTest : public TestEnv {
  protected:
    // The host name the path leads to, or "" when nothing is there.
    std::string Found(const std::string& path) {
        const sim::ResolvedPath r = sim()->Resolve(path);
        return r.error == 0 && r.exists ? r.host.filename().string() : "";
    }
    fs::path HostDir() { return sim()->Resolve(Scratch()).host; }
    static void Touch(const fs::path& host, const std::string& bytes = "x") {
        std::ofstream(host, std::ios::binary) << bytes;
    }
    // The entry of dir a walk of the directory meets first under name,
    // letter case ignored.
    static fs::path FirstMatch(const fs::path& dir, const std::string& name) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (ToLower(entry.path().filename().string()) == ToLower(name)) {
                return entry.path();
            }
        }
        return fs::path();
    }
};

// Each call that makes an entry keeps the directory's index current, and
// what happens on the host afterwards is still seen.
TEST_F(SimPathLookupTest, IndexKeptByTheMachineStillSeesOutsideChanges) {
    ASSERT_TRUE(sim()->WriteFile(Scratch() + "source.txt", "s"));
    ASSERT_TRUE(sim()->MakeDirectories(Scratch() + "elsewhere"));
    ASSERT_TRUE(sim()->WriteFile(Scratch() + "elsewhere\\moved.txt", "m"));
    struct Maker {
        const char* call;
        std::function<bool(const std::string& path)> make;
    };
    const std::string source = Scratch() + "source.txt";
    const std::vector<Maker> makers = {
        {"CopyFileA",
         [&](const std::string& p) {
             return os::Files().CopyFileA(source.c_str(), p.c_str(), true) == 0;
         }},
        {"CreateDirectoryA",
         [](const std::string& p) { return os::Files().CreateDirectoryA(p.c_str()) == 0; }},
        {"MoveFileExA",
         [&](const std::string& p) {
             return os::Files().MoveFileExA((Scratch() + "elsewhere\\moved.txt").c_str(), p.c_str(),
                                            0) == 0;
         }},
        {"CreateFileAndClose",
         [](const std::string& p) {
             return os::Files().CreateFileAndClose(p.c_str(), os::kGenericWrite, 0,
                                                   os::kCreateNew) == 0;
         }},
        {"OpenTextForAppend",
         [](const std::string& p) {
             os::DWORD error = 0;
             return os::Files().OpenTextForAppend(p.c_str(), &error) != nullptr;
         }},
    };
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.call);
        const std::string dirName = std::string("Dir") + maker.call;
        const std::string dir = Scratch() + dirName + "\\";
        ASSERT_TRUE(sim()->MakeDirectories(dir));
        const fs::path host = HostDir() / dirName;
        // A miss reads the directory's names; the call then adds its own.
        EXPECT_EQ(Found(dir + "PROBE.TXT"), "");
        ASSERT_TRUE(maker.make(dir + "Made.txt"));
        EXPECT_EQ(Found(dir + "MADE.TXT"), "Made.txt");
        EXPECT_EQ(Found(dir + "made.txt"), "Made.txt");
        EXPECT_EQ(Found(dir + "probe.txt"), "");

        // Then from outside: a new file, the new entry renamed, a removal.
        Touch(host / "Outside.TXT");
        EXPECT_EQ(Found(dir + "outside.txt"), "Outside.TXT");
        fs::rename(host / "Made.txt", host / "Renamed.txt");
        EXPECT_EQ(Found(dir + "MADE.TXT"), "");
        EXPECT_EQ(Found(dir + "renamed.TXT"), "Renamed.txt");
        fs::remove(host / "Outside.TXT");
        EXPECT_EQ(Found(dir + "OUTSIDE.txt"), "");
        if (std::string(maker.call) == "MoveFileExA") {
            EXPECT_EQ(Found(Scratch() + "ELSEWHERE\\Moved.txt"), "");
        }
    }
}

// A directory renamed from outside after the machine kept its index: the
// old name leads nowhere, the new one to the same names.
TEST_F(SimPathLookupTest, DirectoryRenamedOutsideAfterItsIndexWasKept) {
    const std::string dir = Scratch() + "Before\\";
    ASSERT_TRUE(sim()->MakeDirectories(dir));
    ASSERT_TRUE(sim()->WriteFile(Scratch() + "one.txt", "1"));
    EXPECT_EQ(Found(dir + "ONE.TXT"), "");
    ASSERT_EQ(
        os::Files().CopyFileA((Scratch() + "one.txt").c_str(), (dir + "Kept.txt").c_str(), false),
        0u);
    EXPECT_EQ(Found(dir + "KEPT.TXT"), "Kept.txt");
    fs::rename(HostDir() / "Before", HostDir() / "After");
    EXPECT_EQ(Found(dir + "KEPT.TXT"), "");
    EXPECT_EQ(Found(Scratch() + "after\\kept.txt"), "Kept.txt");
    // A new directory of the old name starts empty.
    ASSERT_EQ(os::Files().CreateDirectoryA((Scratch() + "before").c_str()), 0u);
    EXPECT_EQ(Found(Scratch() + "BEFORE\\kept.txt"), "");
    EXPECT_EQ(Found(Scratch() + "BEFORE"), "before");
}

// Names that differ only in case, one made through the machine and one
// from outside: each exact spelling leads to its own entry, any other
// spelling to the one a walk of the directory meets first.
TEST_F(SimPathLookupTest, ExactSpellingBesideAnotherCaseMadeOutside) {
    ASSERT_TRUE(sim()->MakeDirectories(Scratch() + "Sub"));
    ASSERT_TRUE(sim()->WriteFile(Scratch() + "Sub\\Exact.txt", "machine"));
    const fs::path host = HostDir();
    fs::create_directory(host / "SUB");
    Touch(host / "SUB" / "Exact.txt", "outside dir");
    Touch(host / "Sub" / "EXACT.TXT", "outside case");

    EXPECT_EQ(sim()->Resolve(Scratch() + "Sub\\Exact.txt").host, host / "Sub" / "Exact.txt");
    EXPECT_EQ(sim()->Resolve(Scratch() + "Sub\\EXACT.TXT").host, host / "Sub" / "EXACT.TXT");
    EXPECT_EQ(sim()->Resolve(Scratch() + "SUB\\Exact.txt").host, host / "SUB" / "Exact.txt");
    EXPECT_EQ(sim()->ReadFile(Scratch() + "SUB\\Exact.txt").value_or(""), "outside dir");
    EXPECT_EQ(sim()->ReadFile(Scratch() + "Sub\\EXACT.TXT").value_or(""), "outside case");

    const fs::path sub = FirstMatch(host, "sub");
    ASSERT_FALSE(sub.empty());
    EXPECT_EQ(sim()->Resolve(Scratch() + "sub\\exact.txt").host, FirstMatch(sub, "exact.txt"));
    EXPECT_EQ(sim()->Resolve(Scratch() + "Sub\\exact.TXT").host,
              FirstMatch(host / "Sub", "exact.txt"));
    // The directory as written, a name in it missing in every case.
    const sim::ResolvedPath missing = sim()->Resolve(Scratch() + "SUB\\Other.txt");
    EXPECT_EQ(missing.error, 0u);
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(missing.host, host / "SUB" / "Other.txt");
}

TEST_F(SimPathLookupTest, SymbolicLinksAreFollowed) {
    const fs::path host = HostDir();
    fs::create_directory(host / "Target");
    Touch(host / "Target" / "inner.txt", "12345");
    std::error_code ec;
    fs::create_directory_symlink(host / "Target", host / "Link", ec);
    fs::create_symlink(host / "Target" / "inner.txt", host / "FileLink", ec);
    fs::create_symlink(host / "nowhere", host / "Broken", ec);
    if (ec) {
        GTEST_SKIP() << "the host makes no symbolic links here: " << ec.message();
    }
    sim::ResolvedPath r = sim()->Resolve(Scratch() + "Link");
    EXPECT_TRUE(r.exists && r.isDirectory);
    for (const char* path : {"Link\\inner.txt", "LINK\\Inner.TXT", "Link\\INNER.txt"}) {
        r = sim()->Resolve(Scratch() + path);
        EXPECT_EQ(r.error, 0u) << path;
        EXPECT_TRUE(r.exists && !r.isDirectory) << path;
        EXPECT_EQ(r.host, host / "Link" / "inner.txt") << path;
    }
    r = sim()->Resolve(Scratch() + "Link\\missing.txt");
    EXPECT_EQ(r.error, 0u);
    EXPECT_FALSE(r.exists);
    EXPECT_EQ(r.host, host / "Link" / "missing.txt");

    // A link to a file has the file's size; a link to nothing is an entry
    // but no directory.
    os::FileAttributeData data{};
    ASSERT_EQ(os::Files().GetFileAttributesExA((Scratch() + "filelink").c_str(), &data), 0u);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes & os::kFileAttributeDirectory, 0u);
    r = sim()->Resolve(Scratch() + "Broken");
    EXPECT_TRUE(r.exists && !r.isDirectory);
    EXPECT_EQ(sim()->Resolve(Scratch() + "Broken\\x").error, os::kErrorPathNotFound);
    EXPECT_EQ(sim()->Resolve(Scratch() + "FileLink\\x").error, os::kErrorPathNotFound);
}

// The answers that only the name-by-name walk gives, also where the host
// has the path as spelled.
TEST_F(SimPathLookupTest, ErrorAnswersOfTheWalk) {
    const fs::path host = HostDir();
    Touch(host / "a*b.txt");
    ASSERT_TRUE(sim()->WriteFile(Scratch() + "file.txt", "f"));
    const std::string longName(300, 'n');
    struct Row {
        std::string path;
        os::DWORD error;
        bool exists;
    };
    const Row rows[] = {
        {Scratch() + "a*b.txt", os::kErrorInvalidName, false},
        {Scratch() + "nothere\\a*b.txt", os::kErrorPathNotFound, false},
        {Scratch() + "file.txt\\", os::kErrorPathNotFound, false},
        {Scratch() + "FILE.TXT\\", os::kErrorPathNotFound, false},
        {Scratch() + "file.txt\\more", os::kErrorPathNotFound, false},
        {Scratch() + "nothere\\x", os::kErrorPathNotFound, false},
        {Scratch() + "nothere", 0, false},
        {Scratch() + "FILE.txt", 0, true},
        {Scratch() + longName, 0, false},
        {Scratch() + longName + "\\x", os::kErrorPathNotFound, false},
        {"Q:\\x", os::kErrorFileNotFound, false},
        {"Q:\\", os::kErrorFileNotFound, false},
    };
    for (const Row& row : rows) {
        const sim::ResolvedPath r = sim()->Resolve(row.path);
        EXPECT_EQ(r.error, row.error) << row.path;
        if (row.error == 0) {
            EXPECT_EQ(r.exists, row.exists) << row.path;
        }
    }
}

// Long names of a path given in short names, with "." and ".." between
// them: each name looked up where the one before it led.
TEST_F(SimPathLookupTest, LongNamesOfShortPrefixes) {
    const std::string longPath =
        Scratch() + "Long Directory Name\\Another Long Name\\Third Level Name\\file name.txt";
    ASSERT_TRUE(sim()->MakeDirectories(longPath.substr(0, longPath.rfind('\\'))));
    ASSERT_TRUE(sim()->WriteFile(longPath, "deep"));
    char shortPath[300];
    os::DWORD error = 0;
    ASSERT_GT(os::Files().GetShortPathNameA(longPath.c_str(), shortPath, sizeof shortPath, &error),
              0u);
    // The short form of the scratch folder, then the four names below it.
    const std::string s(shortPath);
    std::vector<std::string> names;
    size_t end = s.size();
    for (int i = 0; i < 4; ++i) {
        const size_t sep = s.rfind('\\', end - 1);
        ASSERT_NE(sep, std::string::npos) << s;
        names.insert(names.begin(), s.substr(sep + 1, end - sep - 1));
        end = sep;
    }
    const std::string top = s.substr(0, end + 1);
    for (const std::string& name : names) {
        EXPECT_LE(name.size(), 12u) << s;
    }
    struct Row {
        std::string written;
        std::string expected;  // "" when the answer is 0 with 2
    };
    const Row rows[] = {
        {s, longPath},
        {top + names[0] + "\\.\\" + names[1] + "\\..\\" + names[1] + "\\" + names[2] + "\\" +
             names[3],
         Scratch() + "Long Directory Name\\.\\Another Long Name\\..\\Another Long Name\\Third "
                     "Level Name\\file name.txt"},
        {top + names[0] + "\\" + names[1] + "\\", Scratch() + "Long Directory Name\\Another "
                                                              "Long Name\\"},
        {top + names[0] + "\\missing\\..\\" + names[1], ""},
        {top + names[0] + "\\" + names[1] + "\\" + names[3], ""},
    };
    for (const Row& row : rows) {
        char buffer[400];
        error = 0;
        const os::DWORD n =
            os::Files().GetLongPathNameA(row.written.c_str(), buffer, sizeof buffer, &error);
        if (row.expected.empty()) {
            EXPECT_EQ(n, 0u) << row.written;
            EXPECT_EQ(error, 2u) << row.written;
        } else {
            EXPECT_EQ(n, row.expected.size()) << row.written;
            EXPECT_EQ(std::string(buffer), row.expected) << row.written;
        }
    }
}

// A version resource read wherever the image keeps it: behind the
// headers, across the boundary of a page, far into a large file.
TEST_F(SimPathLookupTest, VersionResourceAnywhereInTheImage) {
    const std::string image = MakeVersionedPe(1, 2, 3, 4);
    constexpr size_t kRawPointer = 0x15C;  // the one section's PointerToRawData
    constexpr size_t kRawData = 0x200;     // where the fixture puts the section
    for (const uint32_t at : {0x200u, 0xFC0u, 0xF90u, 0x1000u, 0x7E00u, 0x40000u}) {
        SCOPED_TRACE(at);
        std::string moved = image.substr(0, kRawData);
        moved.resize(at, '\0');
        moved += image.substr(kRawData);
        for (int i = 0; i < 4; ++i) {
            moved[kRawPointer + i] = static_cast<char>((at >> (8 * i)) & 0xFF);
        }
        moved.resize(moved.size() + 0x30000, '\x5A');
        const auto expected = sim::FindVersionResource(moved);
        ASSERT_TRUE(expected);
        const std::string path = Scratch() + "v" + std::to_string(at) + ".dll";
        ASSERT_TRUE(sim()->WriteFile(path, moved));
        os::DWORD error = 0;
        const os::DWORD size = os::Versions().GetFileVersionInfoSizeA(path.c_str(), &error);
        ASSERT_GE(size, expected->size());
        std::vector<unsigned char> block(size);
        ASSERT_EQ(os::Versions().GetFileVersionInfoA(path.c_str(), size, block.data()), 0u);
        EXPECT_EQ(std::string(block.begin(), block.begin() + expected->size()), *expected);
        os::VsFixedFileInfo info{};
        ASSERT_TRUE(os::Versions().QueryFixedFileInfo(block.data(), &info));
        EXPECT_EQ(info.dwFileVersionMS, 0x00010002u);
        EXPECT_EQ(info.dwFileVersionLS, 0x00030004u);
    }
}

}  // namespace
}  // namespace zor::test
