// The machine loader over damaged state: a good machine's database with
// rows changed, removed or doubled by the input, or a folder of the older
// text format whose files are the input. Opening it either succeeds or
// refuses it with one line (SimMachineDamaged); nothing else escapes, and
// a machine that opens can be shown.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "platform/sim/sim_registry_tree.h"
#include "platform/sim/sim_service_db.h"

namespace {

namespace fs = std::filesystem;
using zor::sim::SimMachine;
using zor::sim::SimStorage;

// Column slots that are not filled are null. Damage counts up to the first null or to five, so
// registry_values, which fills all five, needs no end mark; a sixth column would need a larger
// array and a new limit there.
struct Table {
    const char* name;
    const char* columns[5];
};
// The tables of a machine's database and their columns.
const Table kTables[] = {
    {"state", {"name", "value"}},
    {"registry_keys", {"id", "parent", "name"}},
    {"registry_values", {"key", "fold", "name", "type", "data"}},
    {"services", {"fold", "record"}},
    {"files", {"path", "attributes", "write_time", "short_name"}},
    {"holds", {"handle", "share", "path"}},
    {"delete_pending", {"path"}},
    {"net_components", {"id", "class"}},
    {"inf_sources", {"name", "media", "location"}},
};

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement, before
// Damage or a SimMachine opens it.
void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

struct Folders {
    fs::path work;
    std::string good;  // a good machine's database
};

// Builds the good machine once, on the first call, and keeps its database as bytes. Later inputs
// start from a copy of those bytes, so no edit carries over to the next input.
const Folders& Prepare() {
    static Folders f = [] {
        Folders made;
        // The process id keeps fuzzers that run at the same time out of each other's folders.
        made.work = zor::fuzz::Machine::Get().sim().root().parent_path() /
                    ("zorset-fuzz-loader-" + std::to_string(::getpid()));
        fs::create_directories(made.work);
        const fs::path seed = made.work / "seed";
        {
            // The inner block destroys the backend and the machine before the database file is
            // read below; SaveState comes last in it, after all the changes.
            SimMachine m(seed);
            zor::sim::SimBackend backend(m);
            const zor::os::Platform p = backend.platform();
            // An edit that matches no row changes nothing, so the seed gets some state of several
            // kinds: a file with an attribute, a hold, a short name, registry values and a
            // service.
            m.WriteFile("C:\\Program Files\\Zorvik\\a.dll", "a");
            p.files->SetFileAttributesA("C:\\Program Files\\Zorvik\\a.dll", 1);
            m.HoldOpen("C:\\Program Files\\Zorvik\\a.dll", 1);
            m.ShortName(seed / "c" / "Program Files");
            zor::os::HKEY key = nullptr;
            p.registry->RegCreateKeyExA(zor::os::kHkeyLocalMachine, "SOFTWARE\\Kellmar\\Zorvik", 0,
                                        &key, nullptr);
            // The length 11 is the ten characters of the path and its closing NUL.
            p.registry->RegSetValueExA(key, "MainPath", 1,
                                       reinterpret_cast<const zor::os::BYTE*>("C:\\Zorvik\\"), 11);
            const zor::os::DWORD port = 4500;
            p.registry->RegSetValueExA(key, "Port", 4,
                                       reinterpret_cast<const zor::os::BYTE*>(&port), 4);
            p.registry->RegCloseKey(key);
            zor::os::DWORD error = 0;
            zor::os::SC_HANDLE manager =
                p.services->OpenSCManagerA(nullptr, nullptr, 0xF003F, &error);
            zor::os::ServiceConfig config;
            config.serviceType = 16;
            config.startType = 3;
            config.errorControl = 1;
            config.binaryPathName = "C:\\Program Files\\Zorvik\\a.exe";
            zor::os::SC_HANDLE service =
                p.services->CreateServiceA(manager, "ZorAgent", 0xF01FF, config, &error);
            if (service != nullptr) {
                p.services->CloseServiceHandle(service);
            }
            if (manager != nullptr) {
                p.services->CloseServiceHandle(manager);
            }
            m.SaveState();
        }
        made.good = ReadAll(seed / SimMachine::kDatabaseFile);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Prepare().work, ec);
        });
        return made;
    }();
    return f;
}

// Applies the input's edits to the database: each takes a table, what to
// do, a row, a column and a value of its own length.
void Damage(const fs::path& db, const uint8_t* data, size_t size) {
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        sqlite3_close(h);
        return;
    }
    size_t at = 0;
    // An edit is five header bytes and then its value; fewer than five bytes at the end are
    // ignored. For example 1, 8, 1, 2, 3, 'a', 'b', 'c' takes registry_keys, action 2, row 1,
    // column name and a value of three bytes, which is stored as the number 6382179.
    while (at + 5 <= size) {
        const Table& t = kTables[data[at] % (sizeof kTables / sizeof kTables[0])];
        const int action = data[at + 1] % 6;
        const int row = data[at + 2];
        int columns = 0;
        while (columns < 5 && t.columns[columns] != nullptr) {
            ++columns;
        }
        const char* column = t.columns[data[at + 3] % columns];
        // At most 31 bytes, cut to what the input still holds. The loop condition keeps the
        // subtraction from wrapping below zero.
        const size_t length = std::min<size_t>(data[at + 4] % 32, size - at - 5);
        const std::string value(reinterpret_cast<const char*>(data) + at + 5, length);
        at += 5 + length;
        std::string sql;
        switch (action) {
            case 0:  // a value as a blob
            case 1:  // as text
            case 2:  // as a number
            case 3:  // no value
                sql = std::string("UPDATE ") + t.name + " SET " + column + "=?1 WHERE rowid=?2";
                break;
            case 4:
                sql = std::string("DELETE FROM ") + t.name + " WHERE rowid=?2";
                break;
            default:  // the row again, one column changed
                // If the copy is ignored because of a uniqueness conflict, or the chosen row does
                // not exist, the update changes the existing row with the highest rowid instead.
                sql = std::string("INSERT OR IGNORE INTO ") + t.name + " SELECT * FROM " + t.name +
                      " WHERE rowid=?2; UPDATE " + t.name + " SET " + column +
                      "=?1 WHERE rowid=(SELECT max(rowid) FROM " + t.name + ")";
                break;
        }
        const char* tail = sql.c_str();
        // Each prepare compiles one statement and moves tail to the next, so both statements of a
        // doubled row run. A statement that does not compile ends this edit only; the outer loop
        // goes on with the next one.
        while (tail != nullptr && *tail != '\0') {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(h, tail, -1, &s, &tail) != SQLITE_OK || s == nullptr) {
                break;
            }
            if (action == 1) {
                sqlite3_bind_text(s, 1, value.data(), static_cast<int>(value.size()),
                                  SQLITE_TRANSIENT);
            } else if (action == 2) {
                // The bytes are read with the highest first. With more than eight of them the
                // unsigned value wraps, so just the last eight count.
                uint64_t n = 0;
                for (unsigned char c : value) {
                    n = n * 256 + c;
                }
                sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(n));
            } else if (action == 3) {
                sqlite3_bind_null(s, 1);
            } else {
                sqlite3_bind_blob(s, 1, value.data(), static_cast<int>(value.size()),
                                  SQLITE_TRANSIENT);
            }
            // The second statement of a doubled row has no ?2; binding it there fails with an
            // ignored range error and leaves ?1 bound.
            sqlite3_bind_int64(s, 2, row);
            // The result is ignored on purpose of the loop: an edit refused by a constraint leaves
            // its row alone, and the following edits still apply.
            sqlite3_step(s);
            sqlite3_finalize(s);
        }
    }
    sqlite3_close(h);
}

}  // namespace

// The first byte chooses the kind of damage: 0 edits a copy of the good database with the
// remaining bytes, while 1 to 3 write them as machine.ini, registry.reg or services.txt.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Folders& f = Prepare();
    if (size == 0) {
        return 0;
    }
    const fs::path folder = f.work / "machine";
    std::error_code ec;
    // The same folder serves every input, so the files of the previous one must go first, or a
    // database could remain beside the text files.
    fs::remove_all(folder, ec);
    fs::create_directories(folder / "c");
    const int mode = data[0] % 4;
    if (mode == 0) {
        WriteAll(folder / SimMachine::kDatabaseFile, f.good);
        Damage(folder / SimMachine::kDatabaseFile, data + 1, size - 1);
    } else {
        // A folder of the text format: one of its files from the input (the
        // others good).
        const char* names[] = {"machine.ini", "registry.reg", "services.txt"};
        // Written before the input's file, so mode 1 overwrites it, while modes 2 and 3 keep a
        // well-formed system section.
        WriteAll(folder / "machine.ini",
                 "[system]\nmajor=6\nminor=1\nbuild=7601\nplatform=2\n[clock]\n"
                 "localMs=13412000000000\n");
        WriteAll(folder / names[mode - 1],
                 std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    // Both ways of opening see the same folder, one after the other. Only SimMachineDamaged is
    // caught, also when it comes from the two dumps; any other exception leaves the target and
    // stops the fuzzer.
    for (SimStorage storage : {SimStorage::kRead, SimStorage::kFolder}) {
        try {
            SimMachine m(folder, storage);
            m.registry().ToRegedit4();
            m.DumpState();
        } catch (const zor::sim::SimMachineDamaged&) {
            // Refused: the folder is left as it was (the next storage sees
            // the same).
        }
    }
    return 0;
}
