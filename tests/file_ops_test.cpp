// The file and version operations of the platform, on both backends: the
// simulated machine must answer as the reference system does.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/pe_fixture.h"
#include "support/test_env.h"

namespace zor::test {
namespace {

using os::DWORD;

// Gives the tests names below the scratch directory and the platform's file interface. Most
// operations return the system error code itself, with 0 for success; GetShortPathNameA and
// GetFileVersionInfoSizeA return a size and report the error through a pointer.
class FileOpsTest : public TestEnv {
  protected:
    std::string P(const std::string& name) const { return Scratch() + name; }
    os::IFileSystem& fs() { return os::Files(); }
};

TEST_F(FileOpsTest, ErrorsOfCopyDeleteAndRemoveDirectory) {
    ASSERT_TRUE(machine().WriteFile(P("a.txt"), "abc"));
    ASSERT_TRUE(machine().WriteFile(P("ro.txt"), "r"));
    ASSERT_TRUE(machine().SetReadOnly(P("ro.txt"), true));
    ASSERT_TRUE(machine().MakeDirs(P("empty")));
    ASSERT_TRUE(machine().MakeDirs(P("full")));
    ASSERT_TRUE(machine().WriteFile(P("full\\f.txt"), "f"));
    struct Row {
        const char* what;
        DWORD got;
        DWORD expected;
    };
    // The calls run while the array is being built, from top to bottom, so the order of rows
    // matters: "copy new" creates b.txt, the next row finds it there and gets 80, and "delete"
    // removes it later. Moving a row changes what the ones after it meet.
    const Row rows[] = {
        {"copy missing source", fs().CopyFileA(P("nope").c_str(), P("b").c_str(), false), 2},
        {"copy into missing dir", fs().CopyFileA(P("a.txt").c_str(), P("no\\b").c_str(), false), 3},
        {"copy a directory", fs().CopyFileA(P("empty").c_str(), P("b").c_str(), false), 5},
        {"copy onto a directory", fs().CopyFileA(P("a.txt").c_str(), P("full").c_str(), false), 5},
        {"copy onto itself", fs().CopyFileA(P("a.txt").c_str(), P("A.TXT").c_str(), false), 32},
        {"copy new", fs().CopyFileA(P("a.txt").c_str(), P("b.txt").c_str(), true), 0},
        {"copy fail if exists", fs().CopyFileA(P("a.txt").c_str(), P("b.txt").c_str(), true), 80},
        {"copy overwrite", fs().CopyFileA(P("a.txt").c_str(), P("b.txt").c_str(), false), 0},
        {"delete missing", fs().DeleteFileA(P("nope").c_str()), 2},
        {"delete in missing dir", fs().DeleteFileA(P("no\\x").c_str()), 3},
        {"delete read-only", fs().DeleteFileA(P("ro.txt").c_str()), 5},
        {"delete a directory", fs().DeleteFileA(P("empty").c_str()), 5},
        {"delete", fs().DeleteFileA(P("b.txt").c_str()), 0},
        {"rmdir not empty", fs().RemoveDirectoryA(P("full").c_str()), 145},
        {"rmdir a file", fs().RemoveDirectoryA(P("a.txt").c_str()), 267},
        {"rmdir missing", fs().RemoveDirectoryA(P("nope").c_str()), 2},
        {"rmdir with backslash", fs().RemoveDirectoryA(P("empty\\").c_str()), 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.got, r.expected) << r.what;
    }
    EXPECT_FALSE(machine().Exists(P("empty")));
    EXPECT_FALSE(machine().Exists(P("b.txt")));
    EXPECT_TRUE(machine().Exists(P("ro.txt")));
    // A read-only file refuses deletion, as its row above shows, so the flag is not left behind in
    // the scratch directory.
    machine().SetReadOnly(P("ro.txt"), false);
}

TEST_F(FileOpsTest, EmptyNamesAndMovesWithoutATarget) {
    // The list of pending renames belongs to the whole machine, so it is emptied first; the check
    // at the end must see only what this test added.
    machine().ClearPendingFileRenames();
    ASSERT_TRUE(machine().WriteFile(P("a.txt"), "a"));
    ASSERT_TRUE(machine().WriteFile(P("b.txt"), "b"));
    ASSERT_TRUE(machine().MakeDirs(P("dir")));
    const DWORD delay = os::kMoveFileReplaceExisting | os::kMoveFileDelayUntilReboot;
    char buffer[300];
    DWORD shortError = 0;
    // This call returns a length and not an error, so it runs ahead of the table. Its row shows
    // the error only if the length is 0; a nonzero length turns into 0 there and fails against
    // 161.
    const DWORD shortLength = fs().GetShortPathNameA("", buffer, sizeof buffer, &shortError);
    DWORD attributes = 0;
    struct Row {
        const char* what;
        DWORD got;
        DWORD expected;
    };
    // Again the calls happen as the array is built. The last row, with a null target and no delay
    // flag, is the one that deletes b.txt.
    const Row rows[] = {
        {"attributes of an empty name", fs().GetFileAttributesA("", &attributes), 3},
        {"delete an empty name", fs().DeleteFileA(""), 3},
        {"rmdir an empty name", fs().RemoveDirectoryA(""), 123},
        {"mkdir an empty name", fs().CreateDirectoryA(""), 3},
        {"copy from an empty name", fs().CopyFileA("", P("x").c_str(), false), 3},
        {"copy to an empty name", fs().CopyFileA(P("a.txt").c_str(), "", false), 3},
        {"short name of an empty name", shortLength == 0 ? shortError : 0, 161},
        {"schedule an empty name", fs().MoveFileExA("", nullptr, delay), 3},
        {"schedule onto an empty name", fs().MoveFileExA(P("a.txt").c_str(), "", delay), 3},
        {"move onto an empty name", fs().MoveFileExA(P("a.txt").c_str(), "", 0), 3},
        {"move a missing file nowhere", fs().MoveFileExA(P("gone").c_str(), nullptr, 0), 2},
        {"move a directory nowhere", fs().MoveFileExA(P("dir").c_str(), nullptr, 0), 5},
        {"move a file nowhere", fs().MoveFileExA(P("b.txt").c_str(), nullptr, 0), 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.got, r.expected) << r.what;
    }
    // A null target deletes; an empty one schedules nothing.
    EXPECT_FALSE(machine().Exists(P("b.txt")));
    EXPECT_TRUE(machine().Exists(P("a.txt")));
    EXPECT_TRUE(machine().PendingFileRenames().empty());
    machine().ClearPendingFileRenames();
}

TEST_F(FileOpsTest, TextReadingGivesLinesAsTheCRuntimeDoes) {
    // "\r\n" arrives as "\n", a lone "\r" stays, Ctrl-Z ends the file, a line
    // longer than the buffer arrives in pieces.
    ASSERT_TRUE(machine().WriteFile(P("t.txt"), "ab\r\ncd\re\nf\x1Ag\r\nh"));
    ASSERT_TRUE(machine().WriteFile(P("u.txt"), "abcdef\r\nx\r\r\ny"));
    struct Row {
        const char* file;
        int size;
        std::vector<std::string> lines;
    };
    // A size of 4 leaves three characters and the terminator: abcdef\r\n comes as abc, def and a
    // lone \n. Of x\r\r\n only the \r next to the \n is dropped, and x\r\n just fits. In t.txt the
    // read stops at \x1A, so g and h do not appear.
    const Row rows[] = {
        {"t.txt", 100, {"ab\n", "cd\re\n", "f"}},
        {"u.txt", 4, {"abc", "def", "\n", "x\r\n", "y"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        DWORD error = 0;
        auto reader = fs().OpenTextForRead(P(r.file).c_str(), &error);
        ASSERT_TRUE(reader);
        std::vector<std::string> lines;
        // Must be at least as large as the biggest size in the rows, since ReadLine is told r.size
        // and not the array's own length.
        char buffer[100];
        while (reader->ReadLine(buffer, r.size)) {
            lines.emplace_back(buffer);
        }
        EXPECT_EQ(lines, r.lines);
        EXPECT_FALSE(reader->ReadLine(buffer, r.size));
    }
    DWORD error = 0;
    EXPECT_FALSE(fs().OpenTextForRead(P("missing.txt").c_str(), &error));
    EXPECT_EQ(error, 2u);
}

TEST_F(FileOpsTest, CopyKeepsContentAndLastWriteTime) {
    ASSERT_TRUE(machine().WriteFile(P("a.txt"), "new bytes"));
    ASSERT_TRUE(machine().WriteFile(P("b.txt"), "old"));
    const os::FileTime t{0x12345678u, 0x01D00000u};
    // A set time, unlike the moment of writing, shows whether the copy took the source's time or
    // made its own.
    ASSERT_TRUE(machine().SetLastWriteTime(P("a.txt"), t));
    ASSERT_EQ(fs().CopyFileA(P("a.txt").c_str(), P("b.txt").c_str(), false), 0u);
    EXPECT_EQ(machine().ReadFile(P("b.txt")).value_or(""), "new bytes");
    os::FileAttributeData d{};
    ASSERT_EQ(fs().GetFileAttributesExA(P("b.txt").c_str(), &d), 0u);
    EXPECT_EQ(os::FileTimeValue(d.ftLastWriteTime), os::FileTimeValue(t));
    // The new content has 9 characters and the old one had 3, so the size must have followed the
    // copy.
    EXPECT_EQ(d.nFileSizeLow, 9u);
    EXPECT_FALSE(d.dwFileAttributes & os::kFileAttributeDirectory);
    // Error 2 is for a missing name in a directory that exists, 3 for a missing directory on the
    // way.
    EXPECT_EQ(fs().GetFileAttributesExA(P("nope").c_str(), &d), 2u);
    EXPECT_EQ(fs().GetFileAttributesExA(P("no\\nope").c_str(), &d), 3u);
}

TEST_F(FileOpsTest, FilesInUseRefuseWhatTheirSharingRefuses) {
    ASSERT_TRUE(machine().WriteFile(P("src.txt"), "src"));
    ASSERT_TRUE(machine().WriteFile(P("held.txt"), "held"));
    struct Row {
        DWORD share;
        DWORD copyOver, copyFrom, remove, version, openSharingReads;
    };
    // The holder's sharing decides each result. Copying over the file needs write sharing, copying
    // from it needs read sharing, and deleting needs delete sharing, which no row grants. In the
    // version column 1812 means the file could be opened but has no version data; 32 means it
    // could not be opened.
    const Row rows[] = {
        {0, 32, 32, 32, 32, 32},
        {os::kFileShareRead, 32, 0, 32, 1812, 32},
        {os::kFileShareRead | os::kFileShareWrite, 0, 0, 32, 1812, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.share);
        // held releases the file at the end of each round, so the locks of the rows do not add up.
        auto held = machine().Hold(P("held.txt"), r.share);
        ASSERT_TRUE(held);
        EXPECT_EQ(fs().CopyFileA(P("src.txt").c_str(), P("held.txt").c_str(), false), r.copyOver);
        EXPECT_EQ(fs().CopyFileA(P("held.txt").c_str(), P("copy.txt").c_str(), false), r.copyFrom);
        EXPECT_EQ(fs().DeleteFileA(P("held.txt").c_str()), r.remove);
        DWORD error = 0;
        EXPECT_EQ(os::Versions().GetFileVersionInfoSizeA(P("held.txt").c_str(), &error), 0u);
        EXPECT_EQ(error, r.version);
        // Opening for writing needs the holder to share writing, and must
        // itself share reading with the holder, which reads.
        EXPECT_EQ(fs().CreateFileAndClose(P("held.txt").c_str(), os::kGenericWrite,
                                          os::kFileShareRead, os::kOpenExisting),
                  r.openSharingReads);
        // Sharing nothing shuts out the holder's reading, so this fails in every row, even where
        // the holder shares both reading and writing.
        EXPECT_EQ(
            fs().CreateFileAndClose(P("held.txt").c_str(), os::kGenericWrite, 0, os::kOpenExisting),
            32u);
        // Attributes can always be read.
        DWORD attributes = 0;
        EXPECT_EQ(fs().GetFileAttributesA(P("held.txt").c_str(), &attributes), 0u);
    }
    // Closed, the file can be replaced and deleted.
    EXPECT_EQ(fs().CopyFileA(P("src.txt").c_str(), P("held.txt").c_str(), false), 0u);
    EXPECT_EQ(fs().DeleteFileA(P("held.txt").c_str()), 0u);
}

TEST_F(FileOpsTest, AFileDeletedWhileHeldGoesWhenItsHolderCloses) {
    ASSERT_TRUE(machine().MakeDirs(P("dir")));
    ASSERT_TRUE(machine().WriteFile(P("dir\\f.txt"), "f"));
    DWORD attributes = 0;
    {
        // Sharing deletion lets the delete succeed while the file is open; the name goes only when
        // held is destroyed at the closing brace.
        auto held = machine().Hold(P("dir\\f.txt"),
                                   os::kFileShareRead | os::kFileShareWrite | os::kFileShareDelete);
        ASSERT_TRUE(held);
        EXPECT_EQ(fs().DeleteFileA(P("dir\\f.txt").c_str()), 0u);
        // Until then the name stays and the directory is not empty.
        EXPECT_EQ(fs().GetFileAttributesA(P("dir\\f.txt").c_str(), &attributes), 0u);
        EXPECT_EQ(fs().RemoveDirectoryA(P("dir").c_str()), 145u);
    }
    EXPECT_EQ(fs().GetFileAttributesA(P("dir\\f.txt").c_str(), &attributes), 2u);
    EXPECT_EQ(fs().RemoveDirectoryA(P("dir").c_str()), 0u);
}

TEST_F(FileOpsTest, VersionInformationOfFixtures) {
    ASSERT_TRUE(machine().WriteFile(P("v.dll"), MakeVersionedPe(1, 2, 3, 4)));
    ASSERT_TRUE(machine().WriteFile(P("big.dll"), MakeVersionedPe(65535, 0, 10, 65534)));
    ASSERT_TRUE(machine().WriteFile(P("nv.dll"), MakeUnversionedPe()));
    ASSERT_TRUE(machine().WriteFile(P("t.txt"), "text"));
    ASSERT_TRUE(machine().WriteFile(P("empty.dll"), ""));
    ASSERT_TRUE(machine().MakeDirs(P("dir")));
    struct Row {
        const char* name;
        DWORD error;  // 0: has a version
        DWORD ms, ls;
    };
    // Each half packs two 16-bit parts, the first in the upper bits: 1.2 gives 0x00010002 and 3.4
    // gives 0x00030004. 65535 and 65534 use the top bit of their part and would show a sign
    // mistake. Files without version data, even an empty one, give 1812, while a missing file
    // gives 2 and a directory 5.
    const Row rows[] = {
        {"v.dll", 0, 0x00010002u, 0x00030004u},
        {"big.dll", 0, 0xFFFF0000u, 0x000AFFFEu},
        {"nv.dll", 1812, 0, 0},
        {"t.txt", 1812, 0, 0},
        {"empty.dll", 1812, 0, 0},
        {"missing.dll", 2, 0, 0},
        {"dir", 5, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DWORD error = 0;
        const DWORD size = os::Versions().GetFileVersionInfoSizeA(P(r.name).c_str(), &error);
        if (r.error != 0) {
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(error, r.error);
            continue;
        }
        // The three calls depend on this order: the first gives the size of the block, the second
        // fills it, and only then can the fixed information be looked up in it.
        ASSERT_GT(size, 0u);
        std::string block(size, '\0');
        ASSERT_EQ(os::Versions().GetFileVersionInfoA(P(r.name).c_str(), size, &block[0]), 0u);
        os::VsFixedFileInfo info{};
        ASSERT_TRUE(os::Versions().QueryFixedFileInfo(block.data(), &info));
        EXPECT_EQ(info.dwFileVersionMS, r.ms);
        EXPECT_EQ(info.dwFileVersionLS, r.ls);
    }
}

TEST_F(FileOpsTest, ShortNamesLeadToTheSameFile) {
    ASSERT_TRUE(machine().MakeDirs(P("Long Directory Name")));
    ASSERT_TRUE(machine().WriteFile(P("Long Directory Name\\a long file name.text"), "one"));
    // Both names begin alike, so shortening by cutting alone would give the same 8.3 name twice;
    // the backend has to keep them apart.
    ASSERT_TRUE(machine().WriteFile(P("Long Directory Name\\a long file other.text"), "two"));
    ASSERT_TRUE(machine().WriteFile(P("short.txt"), "s"));
    char a[300], b[300];
    DWORD error = 0;
    const std::string longA = P("Long Directory Name\\a long file name.text");
    const std::string longB = P("Long Directory Name\\a long file other.text");
    const DWORD na = fs().GetShortPathNameA(longA.c_str(), a, sizeof a, &error);
    const DWORD nb = fs().GetShortPathNameA(longB.c_str(), b, sizeof b, &error);
    ASSERT_GT(na, 0u);
    ASSERT_GT(nb, 0u);
    EXPECT_EQ(na, std::string(a).size());
    EXPECT_NE(std::string(a), std::string(b));
    // The two long components became 8.3 names.
    char scratch[300];
    // The scratch path may itself contain long components, so its short form is taken too and cut
    // off before the two new components are measured.
    ASSERT_GT(fs().GetShortPathNameA(Scratch().c_str(), scratch, sizeof scratch, &error), 0u);
    for (const std::string& s : {std::string(a), std::string(b)}) {
        ASSERT_EQ(s.compare(0, std::string(scratch).size(), scratch), 0) << s;
        const std::string tail = s.substr(std::string(scratch).size());
        const size_t sep = tail.find('\\');
        ASSERT_NE(sep, std::string::npos) << s;
        for (const std::string& part : {tail.substr(0, sep), tail.substr(sep + 1)}) {
            // 8 characters, a dot and 3 more make 12.
            EXPECT_LE(part.size(), 12u) << s;
            EXPECT_EQ(part.find(' '), std::string::npos) << s;
        }
    }
    EXPECT_EQ(machine().ReadFile(a).value_or(""), "one");
    EXPECT_EQ(machine().ReadFile(b).value_or(""), "two");
    // A valid short name stays itself; a missing file has none; a small
    // buffer is told the size it needs.
    const std::string shortOne = std::string(scratch) + "short.txt";
    // From here on a is overwritten, so the reads through the short names have to come before.
    EXPECT_EQ(fs().GetShortPathNameA(P("short.txt").c_str(), a, sizeof a, &error), shortOne.size());
    EXPECT_EQ(std::string(a), shortOne);
    // Four bytes are too few: the return value is then the needed size with the terminator, one
    // more than the length a successful call returns.
    EXPECT_EQ(fs().GetShortPathNameA(P("short.txt").c_str(), a, 4, &error), shortOne.size() + 1);
    // Cleared so that the 2 below can only come from this call.
    error = 0;
    EXPECT_EQ(fs().GetShortPathNameA(P("nope.txt").c_str(), a, sizeof a, &error), 0u);
    EXPECT_EQ(error, 2u);
}

}  // namespace
}  // namespace zor::test
