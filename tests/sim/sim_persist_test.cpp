// The simulated machine kept in its folder: a machine opened again is the
// one that was saved, and a host folder lent as a read-only drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_host_time.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

// Opens a machine on a scratch folder, changes it, saves it, and opens a second machine on the
// same folder to see what came back: clock, attributes, times, held files, network settings and
// registry. The first machine is mostly kept in an inner block, so it is gone before the next one
// reads the folder. Two more tests cover a host folder mapped as a read-only drive and the
// conversion between host times and file times. The helpers below query through a machine or read
// the host file directly, so a test can compare both sides.
class SimPersistTest : public ::testing::Test {
  protected:
    // Must stay above root_, which is initialised from it: members are set up in the order they
    // are declared.
    ScratchFolder scratch_{"zt-persist"};
    const std::filesystem::path& root_ = scratch_.path();
};

// A failed query is reported but does not stop the test, and the zeroed data is returned. Asking
// has an effect: for a file with no time kept, this query is what settles its last write time.
os::FileAttributeData Attributes(sim::SimMachine& m, const char* path) {
    sim::SimFiles files(m);
    os::FileAttributeData data{};
    EXPECT_EQ(files.GetFileAttributesExA(path, &data), 0u) << path;
    return data;
}

TEST_F(SimPersistTest, AMachineOpenedAgainIsTheOneSaved) {
    {
        sim::SimMachine m(root_);
        m.os.major = 5;
        m.os.minor = 2;
        m.os.build = 3790;
        m.os.productType = os::kVerNtServer;
        m.os.csdVersion = "Service Pack 2";
        m.os.trueMajor = 10;
        m.os.trueMinor = 0;
        m.os.trueBuild = 19045;
        m.os.suiteMask = 0x100;
        m.os.hasRtlGetVersion = false;
        m.utcOffsetMinutes = 60;
        // Fields run year, month, day of week, day, hour, minute, second, millisecond, so the 0 is
        // the day of the week and the 9 is the day.
        m.SetLocalTime({2027, 3, 0, 9, 8, 7, 6, 5});
        // Moves the clock and the tick count together: 6.005 s becomes 7.505 s, and the ticks read
        // 1500. Both are checked after reopening.
        m.Advance(1500);
        ASSERT_TRUE(m.MakeDirectories("C:\\Program Files\\Zor"));
        ASSERT_TRUE(m.WriteFile("C:\\Program Files\\Zor\\a.dll", "a"));
        ASSERT_TRUE(m.WriteFile("C:\\Program Files\\Zor\\read only.txt", "r"));
        ASSERT_TRUE(m.SetReadOnly("C:\\Program Files\\Zor\\read only.txt", true));
        // A fixed time unrelated to the machine's clock, so finding it again shows that the stored
        // value came back and not a time made up at the query.
        ASSERT_TRUE(m.SetLastWriteTime(std::string_view("C:\\Program Files\\Zor\\a.dll"),
                                       os::MakeFileTime(0x01D0000012345678ull)));
        // Shares reading only, and is not closed before the save. That is what makes the copy over
        // a.dll fail with 32 in the reopened machine.
        ASSERT_NE(m.HoldOpen("C:\\Program Files\\Zor\\a.dll", os::kFileShareRead), 0);
        // A held file deleted: it goes away with its last handle.
        ASSERT_TRUE(m.WriteFile("C:\\gone.tmp", "g"));
        // Sharing deletion is what lets DeleteFileA succeed while the handle is open. The hold has
        // to come before the deletion, or the file would be gone at once.
        ASSERT_NE(m.HoldOpen("C:\\gone.tmp", os::kFileShareRead | os::kFileShareDelete), 0);
        sim::SimFiles files(m);
        ASSERT_EQ(files.DeleteFileA("C:\\gone.tmp"), 0u);
        char shortName[300];
        os::DWORD error = 0;
        ASSERT_GT(files.GetShortPathNameA("C:\\Program Files", shortName, sizeof shortName, &error),
                  0u);
        m.netConfig.components[u"kel_zorim"] = sim::SimNetComponent{
            u"kel_zorim",
            {0x4D36E975, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}};
        // The last letter of the location lies outside ASCII, so the comparison after reopening
        // also shows that such text survives the save.
        m.netConfig.infSources["oem0.inf"] = sim::SimInfSource{1, u"D:\\Drivers\\\u00E9"};
        ASSERT_TRUE(m.SaveState());
    }
    sim::SimMachine m(root_);
    // Checked before any use of operator[], which would insert an empty entry and hide that the
    // component was missing.
    ASSERT_EQ(m.netConfig.components.count(u"kel_zorim"), 1u);
    // The parentheses around the Guid keep the macro from taking the commas inside its braces as
    // separators between arguments.
    EXPECT_TRUE(
        m.netConfig.components[u"kel_zorim"].classGuid ==
        (os::Guid{0x4D36E975, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}));
    EXPECT_EQ(m.netConfig.infSources["oem0.inf"].mediaType, 1u);
    EXPECT_TRUE(m.netConfig.infSources["oem0.inf"].location == u"D:\\Drivers\\\u00E9");
    EXPECT_EQ(m.os.major, 5u);
    EXPECT_EQ(m.os.minor, 2u);
    EXPECT_EQ(m.os.build, 3790u);
    EXPECT_EQ(m.os.productType, os::kVerNtServer);
    EXPECT_EQ(m.os.csdVersion, "Service Pack 2");
    EXPECT_EQ(m.os.trueMajor, 10u);
    EXPECT_EQ(m.os.trueMinor, 0u);
    EXPECT_EQ(m.os.trueBuild, 19045u);
    EXPECT_EQ(m.os.suiteMask, 0x100);
    EXPECT_FALSE(m.os.hasRtlGetVersion);
    EXPECT_EQ(m.utcOffsetMinutes, 60);
    const os::SystemTime t = m.LocalTime();
    EXPECT_EQ(t.wYear, 2027);
    EXPECT_EQ(t.wMonth, 3);
    EXPECT_EQ(t.wDay, 9);
    EXPECT_EQ(t.wSecond, 7);  // 06.005 + 1.5 s
    EXPECT_EQ(t.wMilliseconds, 505);
    // Exactly the 1500 from before the save: reopening neither resets the count nor adds to it.
    EXPECT_EQ(m.TickCount(), 1500u);

    const os::FileAttributeData a = Attributes(m, "C:\\Program Files\\Zor\\a.dll");
    EXPECT_EQ(os::FileTimeValue(a.ftLastWriteTime), 0x01D0000012345678ull);
    EXPECT_EQ(Attributes(m, "C:\\Program Files\\Zor\\read only.txt").dwFileAttributes &
                  os::kFileAttributeReadOnly,
              os::kFileAttributeReadOnly);
    // Still held: a copy over it and its deletion are refused.
    sim::SimFiles files(m);
    ASSERT_TRUE(m.WriteFile("C:\\new.dll", "n"));
    EXPECT_EQ(files.CopyFileA("C:\\new.dll", "C:\\Program Files\\Zor\\a.dll", false), 32u);
    // The deletion succeeded before the save, yet the file is still readable: both the pending
    // deletion and the handle that delays it were saved.
    EXPECT_TRUE(m.ReadFile("C:\\gone.tmp").has_value());
    char shortName[300];
    os::DWORD error = 0;
    ASSERT_GT(files.GetShortPathNameA("C:\\Program Files", shortName, sizeof shortName, &error),
              0u);
    EXPECT_STREQ(shortName, "C:\\PROGRA~1");
    // A new handle does not reuse a saved one; a restart closes them all.
    const int handle = m.HoldOpen("C:\\new.dll", os::kFileShareRead);
    // Two handles were given out before the save and are still held, so numbering that began again
    // at 1 would clash with them.
    EXPECT_GT(handle, 2);
    // Closing the handles completes the pending deletion of gone.tmp and frees a.dll, so the copy
    // refused with 32 above now returns 0.
    m.Restart();
    EXPECT_FALSE(m.ReadFile("C:\\gone.tmp").has_value());
    EXPECT_EQ(files.CopyFileA("C:\\new.dll", "C:\\Program Files\\Zor\\a.dll", false), 0u);
}

TEST_F(SimPersistTest, AFolderWithoutStateOpensAsANewMachine) {
    sim::SimMachine fresh(root_);
    // A second new machine serves as the yardstick, so the test holds whatever the defaults are.
    // It has its own subfolder, apart from the state of the first.
    sim::SimMachine reference(root_ / "other");
    EXPECT_EQ(fresh.os.major, reference.os.major);
    EXPECT_EQ(fresh.LocalTime().wYear, reference.LocalTime().wYear);
    EXPECT_FALSE(fs::exists(root_ / "machine.ini"));
}

TEST_F(SimPersistTest, AReadOnlyDriveReadsTheHostFolderAndRefusesWrites) {
    // Kept beside the machine's folder and not inside it, so the entry counts at the end see only
    // what was done through drive D.
    const fs::path disc = root_ / "disc";
    fs::create_directories(disc / "Sub");
    // The temporary stream closes at the end of the statement, so the text is on the host before a
    // machine reads it.
    std::ofstream(disc / "Sub" / "Setup.ini") << "[MANAGERS]\nA=1\n";
    sim::SimMachine m(root_ / "machine");
    EXPECT_EQ(m.FirstFreeDriveLetter(), 'D');
    ASSERT_TRUE(m.MapReadOnlyDrive('D', disc));
    // Drive letters ignore case: 'd' is the drive mapped just above. C is refused too, being the
    // machine's own drive.
    EXPECT_FALSE(m.MapReadOnlyDrive('d', disc));  // taken
    EXPECT_FALSE(m.MapReadOnlyDrive('C', disc));
    EXPECT_EQ(m.FirstFreeDriveLetter(), 'E');

    sim::SimFiles files(m);
    EXPECT_EQ(m.ReadFile("d:\\sub\\setup.ini").value_or(""), "[MANAGERS]\nA=1\n");
    const os::FileAttributeData a = Attributes(m, "D:\\Sub\\Setup.ini");
    // The files do not carry the read-only attribute, so the refusals with 19 below come from the
    // drive and not from the file.
    EXPECT_EQ(a.dwFileAttributes & os::kFileAttributeReadOnly, 0u);
    // The host's own time, the same in every run.
    sim::SimMachine again(root_ / "machine");
    // The mapping has to be made again for each machine object, even on the same folder.
    ASSERT_TRUE(again.MapReadOnlyDrive('D', disc));
    EXPECT_EQ(os::FileTimeValue(Attributes(again, "D:\\Sub\\Setup.ini").ftLastWriteTime),
              os::FileTimeValue(a.ftLastWriteTime));
    EXPECT_NE(os::FileTimeValue(a.ftLastWriteTime), os::FileTimeValue(m.NowUtc()));

    // Copies from it work; nothing on it changes.
    EXPECT_EQ(files.CopyFileA("D:\\Sub\\Setup.ini", "C:\\setup.ini", false), 0u);
    // 19 is the Windows code for write-protected media. It is the answer for a new name here and
    // for an existing one on the next line.
    EXPECT_EQ(files.CopyFileA("C:\\setup.ini", "D:\\copy.ini", false), 19u);
    EXPECT_EQ(files.CopyFileA("C:\\setup.ini", "D:\\Sub\\Setup.ini", false), 19u);
    EXPECT_EQ(files.DeleteFileA("D:\\Sub\\Setup.ini"), 19u);
    // Refused although the target is on C, since a move would also have to take the source off the
    // drive.
    EXPECT_EQ(files.MoveFileExA("D:\\Sub\\Setup.ini", "C:\\moved.ini", 0), 19u);
    EXPECT_EQ(files.CreateDirectoryA("D:\\New"), 19u);
    EXPECT_EQ(files.RemoveDirectoryA("D:\\Sub"), 19u);
    EXPECT_EQ(files.CreateFileAndClose("D:\\n.txt", os::kGenericWrite, 0, os::kCreateAlways), 19u);
    os::DWORD error = 0;
    EXPECT_EQ(files.OpenTextForAppend("D:\\Sub\\log.txt", &error), nullptr);
    EXPECT_EQ(error, 19u);
    sim::SimProfile profile(m);
    // Section data is a run of null-terminated strings closed by an empty one. The written \0 ends
    // "a=1", and the literal's own terminator closes the list.
    EXPECT_EQ(profile.WritePrivateProfileSectionA("X", "a=1\0", "D:\\Sub\\Setup.ini"), 19u);
    EXPECT_FALSE(m.WriteFile("D:\\w.txt", "w"));
    EXPECT_FALSE(m.MakeDirectories("D:\\Made"));

    std::error_code ec;
    // Counted on the host, past the machine: disc holds only Sub, and Sub only Setup.ini. A
    // leftover copy.ini, New, n.txt, log.txt, w.txt or Made would raise one of the two counts.
    EXPECT_EQ(std::distance(fs::directory_iterator(disc), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(disc / "Sub" / "Setup.ini", ec));
    EXPECT_EQ(std::distance(fs::directory_iterator(disc / "Sub"), fs::directory_iterator()), 1);

    // The lent drive is not part of the saved machine.
    ASSERT_TRUE(m.SaveState());
    sim::SimMachine reopened(root_ / "machine");
    EXPECT_FALSE(reopened.ReadFile("D:\\Sub\\Setup.ini").has_value());
    EXPECT_EQ(reopened.FirstFreeDriveLetter(), 'D');
}

// Reads the attribute bits alone. Unlike Attributes, it leaves a file without a time as it is,
// which the checks on outside.txt rely on.
os::DWORD AttributesOf(sim::SimMachine& m, const char* path) {
    sim::SimFiles files(m);
    os::DWORD a = 0;
    EXPECT_EQ(files.GetFileAttributesA(path, &a), 0u) << path;
    return a;
}

// Goes past the machine to the bytes on the host. A file that cannot be opened gives an empty
// string, so a search in it finds nothing.
std::string ReadHost(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Attributes taken away and given back, each state saved and opened again:
// the file keeps its time throughout, and a file the machine never wrote
// gets its time at the first query, whatever its attributes did before.
TEST_F(SimPersistTest, AttributesSetToNoneAndBackAreKeptAcrossReopening) {
    const os::FileTime written = os::MakeFileTime(0x01D0000012345678ull);
    // Drive C is the folder c below the machine's root, so this is C:\outside.txt. The stream
    // makes no folders, so it is written only once the machine has put kept.dll there.
    const fs::path outside = root_ / "c" / "outside.txt";
    {
        sim::SimMachine m(root_);
        ASSERT_TRUE(m.WriteFile("C:\\kept.dll", "k"));
        ASSERT_TRUE(m.SetLastWriteTime(std::string_view("C:\\kept.dll"), written));
        std::ofstream(outside) << "o";  // put there by another program
        ASSERT_TRUE(m.SaveState());
    }
    struct Step {
        os::DWORD set;     // SetFileAttributesA
        os::DWORD expect;  // GetFileAttributesA then
    };
    // The steps build on each other, each starting from what the one before saved. Archive is in
    // every answer, even when it was not set, while Normal and 0 both clear the rest: after the
    // first step, Normal leaves archive alone.
    const Step steps[] = {
        {os::kFileAttributeReadOnly | os::kFileAttributeHidden,
         os::kFileAttributeReadOnly | os::kFileAttributeHidden | os::kFileAttributeArchive},
        {os::kFileAttributeNormal, os::kFileAttributeArchive},
        {0, os::kFileAttributeArchive},
        {os::kFileAttributeSystem, os::kFileAttributeSystem | os::kFileAttributeArchive},
        {os::kFileAttributeArchive, os::kFileAttributeArchive},
        {os::kFileAttributeReadOnly, os::kFileAttributeReadOnly | os::kFileAttributeArchive},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.set);
        {
            sim::SimMachine m(root_);
            sim::SimFiles files(m);
            ASSERT_EQ(files.SetFileAttributesA("C:\\kept.dll", step.set), 0u);
            ASSERT_EQ(files.SetFileAttributesA("C:\\outside.txt", step.set), 0u);
            EXPECT_EQ(AttributesOf(m, "C:\\kept.dll"), step.expect);
            EXPECT_EQ(AttributesOf(m, "C:\\outside.txt"), step.expect);
            ASSERT_TRUE(m.SaveState());
        }
        // Opened after the inner block has closed the machine that made the change, so these
        // answers come from the folder and not from memory.
        sim::SimMachine m(root_);
        EXPECT_EQ(AttributesOf(m, "C:\\kept.dll"), step.expect);
        EXPECT_EQ(AttributesOf(m, "C:\\outside.txt"), step.expect);
        EXPECT_EQ(os::FileTimeValue(Attributes(m, "C:\\kept.dll").ftLastWriteTime),
                  os::FileTimeValue(written));
    }
    // The file from outside got its time at its first query, in the last
    // machine opened; before that no time was kept for it.
    sim::SimMachine m(root_);
    // Advancing before the first query tells the two cases apart: a time kept by an earlier
    // machine would lie 120 s behind the clock at the end, not 60 s.
    m.Advance(60000);
    const uint64_t first = os::FileTimeValue(Attributes(m, "C:\\outside.txt").ftLastWriteTime);
    m.Advance(60000);
    EXPECT_EQ(os::FileTimeValue(Attributes(m, "C:\\outside.txt").ftLastWriteTime), first);
    // The second advance of 60000 ms is 600000000 units of 100 ns, so the time was settled at the
    // first query and did not move with the clock.
    EXPECT_EQ(first, os::FileTimeValue(m.NowUtc()) - 600000000ull);
}

// A machine folder saved with a record for every file, attributes 0
// included, opens as it was; saved again, it is read the same.
TEST_F(SimPersistTest, AMachineSavedWithAttributeEntriesOfNoneOpens) {
    fs::create_directories(root_ / "c" / "Dir");
    for (const char* name : {"none.dll", "ro.dll", "timeless.dll"}) {
        std::ofstream(root_ / "c" / "Dir" / name) << name;
    }
    const std::string dir = (fs::path("c") / "Dir").string();
    // The cast is needed where the preferred separator is a wide character, as on Windows. The
    // records use the host's separator, as dir does.
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    // Fields are split by tabs: attributes first, then the time, with "-" when none was saved, and
    // the path below the machine's folder last. Binary mode keeps the line ends as written on
    // every host.
    std::ofstream(root_ / "machine.ini", std::ios::binary)
        << "[clock]\nlocalMs=13400000000000\n[files]\n"
        << "0\t133000000000000000\t-\t" << dir << sep << "none.dll\n"
        << "1\t133000000000000001\t-\t" << dir << sep << "ro.dll\n"
        << "0\t-\t-\t" << dir << sep << "timeless.dll\n";
    // Both rounds make the same checks, so the body must leave the files as they are. The only
    // copy in it is refused.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        sim::SimMachine m(root_);
        EXPECT_EQ(AttributesOf(m, "C:\\Dir\\none.dll"), os::kFileAttributeArchive);
        // Asked for in another letter case than the record has: the saved entry belongs to the
        // file, however its name is spelled.
        EXPECT_EQ(AttributesOf(m, "C:\\Dir\\RO.DLL"),
                  os::kFileAttributeReadOnly | os::kFileAttributeArchive);
        EXPECT_EQ(AttributesOf(m, "C:\\Dir\\timeless.dll"), os::kFileAttributeArchive);
        EXPECT_EQ(os::FileTimeValue(Attributes(m, "C:\\Dir\\none.dll").ftLastWriteTime),
                  133000000000000000ull);
        EXPECT_EQ(os::FileTimeValue(Attributes(m, "c:\\dir\\ro.dll").ftLastWriteTime),
                  133000000000000001ull);
        // Without a time saved: the time of its first query.
        EXPECT_EQ(os::FileTimeValue(Attributes(m, "C:\\Dir\\timeless.dll").ftLastWriteTime),
                  os::FileTimeValue(m.NowUtc()));
        sim::SimFiles files(m);
        // The target's read-only attribute causes the 5, access denied. Its existence alone would
        // not, as the last argument allows overwriting.
        EXPECT_EQ(files.CopyFileA("C:\\Dir\\none.dll", "C:\\Dir\\ro.dll", false), 5u);
        ASSERT_TRUE(m.SaveState());
    }
    // The first opening converted the folder to the machine's database (the
    // second read it from there): the text kept as machine.ini.old.
    EXPECT_FALSE(fs::exists(root_ / "machine.ini"));
    EXPECT_TRUE(fs::exists(root_ / "machine.db"));
    EXPECT_NE(ReadHost(root_ / "machine.ini.old").find("1\t133000000000000001\t-\t"),
              std::string::npos);
}

// A change that cannot be kept fails its call (1016 for the registry, 112
// for the files), and no later call writes it: the machine opened again
// holds exactly the changes of the calls that succeeded.
TEST_F(SimPersistTest, AChangeThatCannotBeKeptFailsItsCallAndIsNeverWrittenLater) {
    const os::BYTE one[] = {1, 0, 0, 0};
    {
        sim::SimMachine m(root_);
        sim::SimBackend backend(m);
        const os::Platform p = backend.platform();
        os::HKEY key = nullptr;
        ASSERT_EQ(p.registry->RegCreateKeyExA(os::kHkeyLocalMachine, "SOFTWARE\\Zor",
                                              os::kKeyAllAccess, &key, nullptr),
                  0u);
        // Type 4 is a DWORD, and the four bytes are 1 in little-endian order, which the dump below
        // shows as 4:01000000.
        ASSERT_EQ(p.registry->RegSetValueExA(key, "Kept", 4, one, 4), 0u);
        // With 0, not one further commit gets through. Kept was set before this, so it is the
        // value that must survive.
        m.FailCommitsAfter(0);
        EXPECT_EQ(p.registry->RegSetValueExA(key, "Lost", 4, one, 4), 1016u);
        EXPECT_EQ(p.files->CreateDirectoryA("C:\\Lost"), 112u);
        // The disk has room again: the machine still writes nothing more
        // until it is opened again.
        m.FailCommitsAfter(-1);
        EXPECT_EQ(p.registry->RegSetValueExA(key, "After", 4, one, 4), 1016u);
        // An explicit save is refused as well; otherwise it could carry the failed changes to disk
        // after their calls had reported an error.
        EXPECT_FALSE(m.SaveState());
        p.registry->RegCloseKey(key);
    }
    sim::SimMachine m(root_);
    const std::string dump = m.DumpState();
    EXPECT_NE(dump.find("value Kept=4:01000000"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Lost"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("After"), std::string::npos) << dump;
    sim::SimBackend backend(m);
    os::HKEY key = nullptr;
    ASSERT_EQ(backend.platform().registry->RegCreateKeyExA(os::kHkeyLocalMachine, "SOFTWARE\\Zor",
                                                           os::kKeyAllAccess, &key, nullptr),
              0u);
    // The same call that returned 1016 above works here: the refusal belonged to the earlier
    // machine object and was not saved with the folder.
    EXPECT_EQ(backend.platform().registry->RegSetValueExA(key, "After", 4, one, 4), 0u);
    backend.platform().registry->RegCloseKey(key);
}

TEST_F(SimPersistTest, HostTimesConvertBothWays) {
    // 2026-03-02 09:00:00.1234567 UTC.
    const os::FileTime t = os::MakeFileTime(134167212001234567ull);
    // The time ends in a single 100 ns step, the final 7, so a conversion that passed through
    // microseconds would lose it and fail.
    EXPECT_EQ(os::FileTimeValue(sim::FileTimeFromHost(sim::HostFromFileTime(t))),
              os::FileTimeValue(t));
    const fs::path file = root_ / "f.txt";
    std::ofstream(file) << "x";
    // Set after the file is written and closed, since writing would replace the time. This leg
    // also needs a host file system that stores steps of 100 ns.
    fs::last_write_time(file, sim::HostFromFileTime(t));
    EXPECT_EQ(os::FileTimeValue(sim::FileTimeFromHost(fs::last_write_time(file))),
              os::FileTimeValue(t));
}

}  // namespace
}  // namespace zor::test
