// The machine folder as zorsetup keeps it: one run at a time (a second is
// refused with 82 or waits), a damaged machine refused in one line and left
// as it is, a folder of the older text format read as it is and converted
// by the first run that changes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zorsetup/zorsetup_run.h"
#include "support/scratch_folder.h"

namespace zor::test {
namespace {

namespace fs = std::filesystem;

// Checks the machine folder from outside: each test puts it into some state, runs zorsetup on it
// and compares snapshots of the folder before and after. A lock held by the test process plays the
// other run, and damage is done directly to the database or the text files, behind the program's
// back. Machines with the demo installed serve as the source of copies to damage and as the
// measure for a run that had to wait.
constexpr char kDest[] = "C:\\Program Files\\Zorvik";

std::string Disc() {
    return std::string(DEMO_DIR) + "/zorvik-1.0";
}
std::string Script() {
    return Disc() + "/zorvik.ini";
}

void WriteHost(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs statements on a machine's database as another program would.
void Sql(const fs::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    // Ends only this helper on failure, not the calling test, but the test is still marked as
    // failed.
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    // The message belongs to SQLite's allocator and must be given back to it; a null one, after
    // success, does no harm.
    sqlite3_free(message);
    sqlite3_close(h);
}

// The folder's lock as another run holds it (shared or exclusive).
class HeldLock {
  public:
    // Locks the folder itself through a descriptor of its own. Such a lock belongs to the open
    // descriptor, so close-on-exec matters: a started zorsetup that inherited it would keep the
    // lock alive after Release.
    HeldLock(const fs::path& folder, int operation)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        // Does not wait: if the lock is already taken the test fails here instead of hanging.
        EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0);
    }
    ~HeldLock() { Release(); }
    // May be called twice, by a test and then by the destructor. The -1 keeps the second call from
    // closing a descriptor number that may have been given out again.
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

class MachineStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { machine_ = work_ / "machine"; }
    // An empty machine path stands for the fixture's own machine.
    Ran Run(const std::vector<std::string>& args, const fs::path& machine = {}) {
        return RunZorsetup(work_, machine.empty() ? machine_ : machine, args);
    }
    // A machine with the demo installed, in folder.
    void Installed(const fs::path& folder) {
        ASSERT_EQ(RunZorsetup(work_, {}, {"machine", "new", folder.string()}).code, 0);
        const Ran r = Run({"--quiet", "install", Disc(), kDest, Script()}, folder);
        ASSERT_EQ(r.code, 194) << r.out << r.err;
    }
    // The registry of a machine as it exports it.
    std::string Export(const fs::path& folder) {
        // Each export overwrites the same scratch file, so the text is returned and the file is
        // not used further.
        const fs::path file = work_ / "export.reg";
        const Ran r = Run({"machine", "export", file.string()}, folder);
        EXPECT_EQ(r.code, 0) << r.err;
        return ReadHost(file);
    }
    ScratchFolder scratch_{"zt-store"};
    // Refers into scratch_, so scratch_ has to stay declared before it: members are set up in the
    // order of their declaration.
    const std::filesystem::path& work_ = scratch_.path();
    fs::path machine_;
};

TEST_F(MachineStoreTest, ASecondRunIsRefusedWith82OrWaitsForTheFirst) {
    ASSERT_EQ(RunZorsetup(work_, {}, {"machine", "new", machine_.string()}).code, 0);
    const auto before = Snapshot(machine_);
    // The lock is held by this very process, so its number is the one that the refusal must name.
    const std::string pid = std::to_string(getpid());
    {
        // A run that changes the machine holds it alone: every other run
        // is refused at once, naming the machine and the holder.
        HeldLock held(machine_, LOCK_EX);
        // Mixes commands that change the machine with ones that only read it: an exclusive lock
        // shuts out both.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"install", Disc(), kDest, Script()},
              std::vector<std::string>{"machine", "show"},
              std::vector<std::string>{"status", Script()},
              std::vector<std::string>{"repair", Disc(), kDest, Script()},
              std::vector<std::string>{"plan", Disc(), kDest, Script()}}) {
            const Ran r = Run(args);
            EXPECT_EQ(r.code, 82) << args[0] << r.out << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(machine_.string() + " is in use by another run (process " + pid),
                      std::string::npos)
                << r.err;
        }
        EXPECT_EQ(Snapshot(machine_), before);
    }
    {
        // Readers share it; a changing run is still refused.
        HeldLock held(machine_, LOCK_SH);
        // Reading succeeds beside a shared lock, while the restart two lines below needs the
        // folder alone and gets 82.
        EXPECT_EQ(Run({"machine", "show"}).code, 0);
        EXPECT_EQ(Run({"status", Script()}).code, 69);  // not installed, read beside the holder
        EXPECT_EQ(Run({"machine", "restart"}).code, 82);
        EXPECT_EQ(Snapshot(machine_), before);
    }
    // --wait: the run starts once the holder lets go, and leaves what a run
    // alone leaves.
    Ran waited;
    {
        HeldLock held(machine_, LOCK_EX);
        // Lets go after 400 ms, far less than the 30 seconds the run may wait, so the run starts
        // while its command is still waiting.
        std::thread release([&held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            held.Release();
        });
        waited = Run({"--wait", "30", "--quiet", "install", Disc(), kDest, Script()});
        // The thread uses held by reference and must have finished before held goes out of scope.
        release.join();
    }
    EXPECT_EQ(waited.code, 194) << waited.out << waited.err;
    const fs::path alone = work_ / "alone";
    Installed(alone);
    // The wait must leave no trace: the registry is the same as on a machine whose install never
    // had to wait.
    EXPECT_EQ(Export(machine_), Export(alone));
    // A wait that ends before the holder does is the same refusal.
    HeldLock held(machine_, LOCK_EX);
    // The lock is held to the end of the test here, so one second of waiting cannot be enough.
    const Ran r = Run({"--wait", "1", "machine", "restart"});
    EXPECT_EQ(r.code, 82);
    EXPECT_NE(r.err.find("still after 1 s"), std::string::npos) << r.err;
}

// Damages a copy of one good machine in a different way for each case, then runs commands of
// several kinds on it. None may repair, convert or add to what it finds.
TEST_F(MachineStoreTest, ADamagedMachineIsRefusedInOneLineAndLeftAsItIs) {
    const fs::path good = work_ / "good";
    Installed(good);
    const fs::path db = machine_ / "machine.db";
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* says;  // after the file's name
    };
    // Makes a damage step that runs its statements later, when the case has its fresh copy in
    // place.
    const auto sql = [&db](const char* statements) {
        return [&db, statements] { Sql(db, statements); };
    };
    // The rows of state are picked by CAST AS BLOB because SQLite holds a text and a blob of the
    // same bytes to be different. A plain text name would match no row, and the statement would
    // succeed without doing damage.
    const Case cases[] = {
        {"cut", [&db] { fs::resize_file(db, fs::file_size(db) / 2); }, "machine.db: "},
        {"empty", [&db] { WriteHost(db, ""); }, "machine.db: no table state"},
        {"garbage", [&db] { WriteHost(db, std::string(8192, '\x5a')); }, "machine.db: "},
        {"missing", [&db] { fs::remove(db); }, "(it has no machine.db)"},
        {"a table missing", sql("DROP TABLE services"), "machine.db: no table services"},
        {"a value of the wrong type", sql("UPDATE registry_values SET type='dword' WHERE rowid=2"),
         "machine.db: registry_values row 2: a column of the wrong type"},
        {"a file record of the wrong type",
         sql("INSERT INTO files(rowid, path, attributes) VALUES(7777, x'632f78', x'01')"),
         "machine.db: files row 7777: a column of the wrong type"},
        {"a key twice",
         sql("INSERT INTO registry_keys(parent, name) SELECT parent, upper(name) FROM "
             "registry_keys WHERE id=(SELECT max(id) FROM registry_keys)"),
         "a second key"},
        {"a service twice",
         sql("INSERT INTO services SELECT upper(fold), record FROM services LIMIT 1"),
         "its name and its key differ"},
        {"a key without its parent", sql("INSERT INTO registry_keys VALUES(9999, 8888, x'41')"),
         "registry_keys row 9999: no parent key before it"},
        {"the system missing", sql("DELETE FROM state WHERE name=CAST('build' AS BLOB)"),
         "machine.db: state: no row build"},
        {"no layout", sql("DELETE FROM state WHERE name=CAST('format' AS BLOB)"),
         "machine.db: state: no row format"},
        {"another layout", sql("UPDATE state SET value=7 WHERE name=CAST('format' AS BLOB)"),
         "a layout this program does not know"},
        {"a clock of text", sql("UPDATE state SET value='noon' WHERE name=CAST('localMs' AS BLOB)"),
         "(localMs): not a value this program knows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's folder whole, so that no damage carries over into the next
        // copy.
        fs::remove_all(machine_);
        fs::copy(good, machine_, fs::copy_options::recursive);
        c.damage();
        const auto before = Snapshot(machine_, true);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"machine", "show"},
              std::vector<std::string>{"install", Disc(), kDest, Script()},
              std::vector<std::string>{"status", Script()},
              std::vector<std::string>{"machine", "export", (work_ / "x.reg").string()},
              std::vector<std::string>{"roundtrip", Disc(), kDest, Script()}}) {
            // Reading commands are refused just as changing ones are; none may show a part of a
            // damaged machine as if it were all.
            const Ran r = Run(args);
            EXPECT_EQ(r.code, 103) << args[0] << r.out << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(machine_.string()), std::string::npos) << r.err;
            // Compared after each command, so a failure names the one that touched the folder.
            EXPECT_EQ(Snapshot(machine_, true), before) << args[0];
        }
        // The export was refused before it created its output file.
        EXPECT_FALSE(fs::exists(work_ / "x.reg"));
    }
}

// A machine of the older format: its state in text files beside the drive
// folders.
void WriteTextMachine(const fs::path& folder) {
    // Makes the drive folders as well as the text files. There is no services.txt, which this
    // format may do without.
    fs::create_directories(folder / "c" / "Windows" / "system32");
    fs::create_directories(folder / "c" / "Program Files");
    WriteHost(folder / "machine.ini",
              "; The simulated machine beyond its files and registry.\n[system]\nmajor=6\n"
              "minor=2\nbuild=9200\nplatform=2\nproductType=1\narchitecture=9\ncsdVersion=\n"
              "nativeSystemInfo=1\nextendedVersionInfo=1\nversionQuery=1\ntrueMajor=10\n"
              "trueMinor=0\ntrueBuild=19045\nsuiteMask=0\nrtlGetVersion=1\ncodePage=1252\n"
              "windowsDirectory=C:\\Windows\nsystemDirectory=C:\\Windows\\system32\n"
              "currentDirectory=C:\\\n[clock]\nlocalMs=13412000000000\nticks=0\n"
              "utcOffsetMinutes=0\nnextHandle=1\n[files]\n[holds]\n[delete-pending]\n"
              "[net-components]\n[inf-sources]\n");
    WriteHost(folder / "registry.reg",
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Earlier]\r\n"
              "\"Kept\"=\"from the text format\"\r\n\r\n");
    WriteHost(folder / "system.txt", "win10-x64\n");
}

TEST_F(MachineStoreTest, AFolderOfTheTextFormatIsReadAsItIsAndConvertedByTheFirstChange) {
    WriteTextMachine(machine_);
    // Maps host paths to contents; besides the comparison it later supplies the bytes that the
    // *.old files must hold.
    const auto before = Snapshot(machine_, true);
    // Readers take it as it is and write nothing.
    Ran r = Run({"machine", "show"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Windows 10 x64"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Kept\"=\"from the text format\""), std::string::npos) << r.out;
    EXPECT_NE(Export(machine_).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Earlier]"),
              std::string::npos);
    // Plan works out the install's result without carrying it out, so even its 194 must leave the
    // text files unconverted.
    EXPECT_EQ(Run({"plan", Disc(), kDest, Script()}).code,
              194);  // the install would ask for a restart
    EXPECT_EQ(Snapshot(machine_, true), before);

    // The first change converts it: the text files kept as *.old, the
    // machine the same one.
    r = Run({"--quiet", "install", Disc(), kDest, Script()});
    EXPECT_EQ(r.code, 194) << r.out << r.err;
    for (const char* name : {"machine.ini", "registry.reg", "system.txt"}) {
        EXPECT_FALSE(fs::exists(machine_ / name)) << name;
        // The old files are renamed and not rewritten: their bytes are those from before the
        // conversion.
        EXPECT_EQ(ReadHost(machine_ / (std::string(name) + ".old")),
                  before.at((machine_ / name).string()))
            << name;
    }
    EXPECT_TRUE(fs::exists(machine_ / "machine.db"));
    const std::string exported = Export(machine_);
    // The value from the text format has to stand beside the product's new key, which shows that
    // conversion came before the install's changes and lost nothing.
    EXPECT_NE(exported.find("\"Kept\"=\"from the text format\""), std::string::npos);
    EXPECT_NE(exported.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kellmar\\Zorvik]"), std::string::npos);
    r = Run({"machine", "show"});
    EXPECT_NE(r.out.find("Windows 10 x64"), std::string::npos) << r.out;

    // A text machine that cannot be read whole is refused, naming the line.
    struct Case {
        const char* file;
        const char* bytes;  // null: the file removed
        const char* says;
    };
    // The line numbers count from 1: minor=two is on the third line, and the bad hex digit follows
    // the REGEDIT4 line, a blank one and the key. An empty services.txt is refused although an
    // absent one is accepted.
    const Case cases[] = {
        {"machine.ini", "[system]\nmajor=6\nminor=two\n", "machine.ini: line 3: minor=two"},
        {"machine.ini", "", "machine.ini: empty"},
        {"machine.ini", "\x89PNG\r\n\x1a\n", "machine.ini: line 1"},
        {"registry.reg", "REGEDIT4\r\n\r\n[HKEY_USERS\\A]\r\n\"x\"=hex:1g\r\n",
         "registry.reg: line 4"},
        {"registry.reg", "REGEDI", "registry.reg: "},
        {"services.txt", "", "services.txt: empty"},
        {"machine.ini", nullptr, "machine.ini: missing"},
    };
    for (const Case& c : cases) {
        // A null must not reach the string concatenation, so it is replaced by a word.
        SCOPED_TRACE(std::string(c.file) + ": " + (c.bytes ? c.bytes : "(none)"));
        fs::remove_all(machine_);
        WriteTextMachine(machine_);
        // An empty string writes an empty file, while null removes it; the program has to tell
        // "empty" from "missing".
        if (c.bytes != nullptr) {
            WriteHost(machine_ / c.file, c.bytes);
        } else {
            fs::remove(machine_ / c.file);
        }
        const auto damaged = Snapshot(machine_, true);
        // One command that reads and one that changes: restart would convert a sound text machine,
        // but must not begin to convert a damaged one.
        for (const char* command : {"show", "restart"}) {
            r = Run({"machine", command});
            EXPECT_EQ(r.code, 103) << r.out << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(Snapshot(machine_, true), damaged);
        }
    }
}

}  // namespace
}  // namespace zor::test
