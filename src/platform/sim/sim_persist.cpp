// The simulated machine's state beyond its file bytes, kept in one SQLite
// database in the machine's folder, machine.db, in write-ahead-log mode with
// synchronous=NORMAL: a committed change survives a killed process (as a
// returned registry write does on Windows); a power loss may take the last
// changes before it, as Windows' lazy flush of its registry hives may.
//
// Tables: state (the system, its directories, the clock, the handle count:
// name and value), registry_keys and registry_values (sim_registry_rows.cpp),
// services (a record per service, sim_service_db.cpp), files (what is kept
// per file: attributes, last-write time, short name; by the lower-cased path
// relative to the folder), holds (files held open), delete_pending (deleted
// files still held open), net_components and inf_sources (the network
// configuration's store). A change writes its own rows only.
//
// A folder of the older text format (machine.ini, registry.reg,
// services.txt, system.txt) is read whole or refused; opened for changes it
// is converted, its text files kept as *.old.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/sim/sim_database.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_registry_tree.h"
#include "platform/sim/sim_service_db.h"

namespace zor::sim {

namespace fs = std::filesystem;

namespace {

constexpr char kStateFile[] = "machine.ini";
constexpr char kRegistryFile[] = "registry.reg";
constexpr char kServicesFile[] = "services.txt";
constexpr char kSystemFile[] = "system.txt";
constexpr const char* kTextFiles[] = {kStateFile, kRegistryFile, kServicesFile, kSystemFile};
// fs::path::preferred_separator is a wide character on Windows, so it is narrowed here to be
// joined with the std::string keys that WriteFiles and DumpState build from directory and file
// name.
constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);
// The layout of the database's tables; a database of another is refused.
constexpr int64_t kFormat = 1;

struct Table {
    const char* name;
    const char* sql;
};
// LoadDatabase compares these texts character by character with what SQLite keeps in
// sqlite_master. Even a changed space in one of them makes databases written before the change
// refused, so an edit here is a change of layout and not a matter of style.
const Table kTables[] = {
    {"state", "CREATE TABLE state(name TEXT PRIMARY KEY NOT NULL, value NOT NULL)"},
    {"registry_keys",
     "CREATE TABLE registry_keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT "
     "NULL)"},
    {"registry_values",
     "CREATE TABLE registry_values(key INTEGER NOT NULL, fold BLOB NOT NULL, name BLOB NOT NULL, "
     "type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold))"},
    {"services", "CREATE TABLE services(fold BLOB PRIMARY KEY NOT NULL, record BLOB NOT NULL)"},
    {"files",
     "CREATE TABLE files(path BLOB PRIMARY KEY NOT NULL, attributes INTEGER NOT NULL, write_time "
     "INTEGER, short_name BLOB)"},
    {"holds",
     "CREATE TABLE holds(handle INTEGER PRIMARY KEY, share INTEGER NOT NULL, path BLOB NOT NULL, "
     "owner BLOB NOT NULL)"},
    {"delete_pending", "CREATE TABLE delete_pending(path BLOB PRIMARY KEY NOT NULL)"},
    {"net_components",
     "CREATE TABLE net_components(id BLOB PRIMARY KEY NOT NULL, class TEXT NOT NULL)"},
    {"inf_sources",
     "CREATE TABLE inf_sources(name BLOB PRIMARY KEY NOT NULL, media INTEGER NOT NULL, location "
     "BLOB NOT NULL)"},
};

// A text for a one-line message: control characters and bytes above 0x7E
// as '?', at most 80 of them.
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 80)) {
        // char may be signed, and then a byte such as 0xE9 would compare as a negative number; as
        // unsigned it is above 0x7E as intended.
        const unsigned char u = static_cast<unsigned char>(c);
        out += u < 0x20 || u > 0x7E ? '?' : c;
    }
    if (text.size() > 80) {
        out += "...";
    }
    return out;
}

// SQLite gives each stored value its own type, whatever the column declares. The loaders therefore
// ask for the type of a value before they use it, and take a blob and a text alike.
bool IsBytes(SimDatabase::Kind kind) {
    return kind == SimDatabase::Kind::kBlob || kind == SimDatabase::Kind::kText;
}

// Makes a file's rename durable: the folder that holds the name is synced.
void SyncFolder(const fs::path& folder) {
#ifndef _WIN32
    // A best effort: a folder that cannot be opened is passed over without an error, since the
    // rename itself has already been made and checked by the caller where it matters.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)folder;
#endif
}

// Keeps empty fields, so a line with n tabs gives n + 1 fields: "a", tab, tab, "b" gives "a", ""
// and "b", and an empty line gives one empty field. LoadText relies on this when it tells the
// kinds of line apart by their field count.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // For the last field tab is npos, and npos - start is still at least the length that
        // remains, so substr takes the rest of the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// UTF-16 text on one line: ASCII as it is, anything else (and the
// backslash) as \uXXXX.
std::string Escape(const std::u16string& text) {
    std::string out;
    // Room for the backslash, the u, four digits and the terminator, seven bytes; a char16_t is at
    // most 0xFFFF and so does not need a fifth digit.
    char code[8];
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

std::u16string Unescape(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs six characters from i on, hence i + 5 < size. A backslash that is not
        // followed by u, or that stands too near the end, is taken as itself. After an escape i
        // moves on by five here and by one in the loop.
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            out += static_cast<char16_t>(std::strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 5;
        } else {
            // By way of unsigned char, so that a byte above 0x7F becomes a unit in 0x80 to 0xFF
            // and is not sign-extended to 0xFFxx.
            out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        }
    }
    return out;
}

// The form has no braces and is 36 characters long, which is the length ParseGuid insists on; the
// two must change together.
std::string GuidText(const os::Guid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Leaves *g as it was when the text is refused. The length is tested as well as the eleven
// conversions because sscanf would not mind further characters after the last pair of digits.
bool ParseGuid(const std::string& text, os::Guid* g) {
    // sscanf's %X stores an unsigned int, so the parts are read into these and narrowed
    // afterwards; the field widths in the format keep each within the member it goes to.
    unsigned a, b, c, d[8];
    if (text.size() != 36 ||
        std::sscanf(text.c_str(), "%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X", &a, &b, &c, &d[0], &d[1],
                    &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]) != 11) {
        return false;
    }
    g->Data1 = a;
    g->Data2 = static_cast<uint16_t>(b);
    g->Data3 = static_cast<uint16_t>(c);
    for (int i = 0; i < 8; ++i) {
        g->Data4[i] = static_cast<uint8_t>(d[i]);
    }
    return true;
}

// Base 0 lets the text choose its own base: "16" and "0x10" both give 16, and "010" gives 8. The
// whole text must be a number, so "12a" fails, though *value has been set to 12 by then; callers
// may use the value only after true.
bool ParseNumber(const std::string& text, int64_t* value) {
    if (text.empty()) {
        return false;
    }
    try {
        size_t used = 0;
        *value = std::stoll(text, &used, 0);
        return used == text.size();
    } catch (...) {
        // stoll throws both for text without digits and for a number beyond 64 bits; either is
        // simply not a number here.
        return false;
    }
}

// One value of the state table: a number, or bytes.
struct StateValue {
    bool isText = false;
    int64_t number = 0;
    std::string text;
    bool operator==(const StateValue& o) const {
        return isText == o.isText && number == o.number && text == o.text;
    }
};

StateValue Number(int64_t n) {
    StateValue v;
    v.number = n;
    return v;
}

StateValue Text(std::string text) {
    StateValue v;
    v.isText = true;
    v.text = std::move(text);
    return v;
}

// The leading letter keeps the two kinds apart when WriteState compares rows: the number 5 is "n5"
// and the text "5" is "t5", so a row that changes its kind is seen as changed.
std::string Encoded(const StateValue& v) {
    return v.isText ? "t" + v.text : "n" + std::to_string(v.number);
}

// Both maps are sorted by key, so equal maps meet the same key at the same step and one walk side
// by side is enough. The sizes are compared first, as the loop tests only i and would otherwise
// run j past its end.
bool SameComponents(const std::map<std::u16string, SimNetComponent>& a,
                    const std::map<std::u16string, SimNetComponent>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.id != j->second.id ||
            !(i->second.classGuid == j->second.classGuid)) {
            return false;
        }
    }
    return true;
}

bool SameSources(const std::map<std::string, SimInfSource>& a,
                 const std::map<std::string, SimInfSource>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.mediaType != j->second.mediaType ||
            i->second.location != j->second.location) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The small tables as the database holds them.
struct SimMachine::WrittenTables {
    std::map<int, Holder> holders;
    std::map<std::string, fs::path> deletePending;
    std::map<std::u16string, SimNetComponent> components;
    std::map<std::string, SimInfSource> infSources;
    // Filled by WriteState before the commit and moved to writtenState_ by MarkWritten after it,
    // so that rows of a transaction that was rolled back do not count as written.
    std::vector<std::pair<std::string, std::string>> beingWritten;  // state rows
};

namespace {

// The state's rows of a machine, by name.
std::vector<std::pair<const char*, StateValue>> StateRows(
    const SimOs& os, const std::string& windowsDirectory, const std::string& systemDirectory,
    const std::string& currentDirectory, const std::string& systemName, int64_t localMs,
    uint64_t ticks, int64_t utcOffsetMinutes, int nextHandle) {
    // The order is part of the contract: WriteState compares row i with row i of the last commit.
    // Names must also be known to ApplyStateValue, or a database written with a new row is refused
    // when it is next opened.
    return {{"format", Number(kFormat)},
            {"major", Number(os.major)},
            {"minor", Number(os.minor)},
            {"build", Number(os.build)},
            {"platform", Number(os.platformId)},
            {"productType", Number(os.productType)},
            {"architecture", Number(os.nativeArchitecture)},
            {"csdVersion", Text(os.csdVersion)},
            {"nativeSystemInfo", Number(os.hasNativeSystemInfo)},
            {"extendedVersionInfo", Number(os.extendedVersionInfo)},
            {"versionQuery", Number(os.versionQuery)},
            {"trueMajor", Number(os.trueMajor)},
            {"trueMinor", Number(os.trueMinor)},
            {"trueBuild", Number(os.trueBuild)},
            {"suiteMask", Number(os.suiteMask)},
            {"rtlGetVersion", Number(os.hasRtlGetVersion)},
            {"codePage", Number(os.ansiCodePage)},
            {"windowsDirectory", Text(windowsDirectory)},
            {"systemDirectory", Text(systemDirectory)},
            {"currentDirectory", Text(currentDirectory)},
            {"systemName", Text(systemName)},
            {"localMs", Number(localMs)},
            {"ticks", Number(static_cast<int64_t>(ticks))},
            {"utcOffsetMinutes", Number(utcOffsetMinutes)},
            {"nextHandle", Number(nextHandle)}};
}

// The names a machine cannot be opened without.
constexpr const char* kRequiredState[] = {"format", "major",    "minor",
                                          "build",  "platform", "localMs"};

}  // namespace

// ---- Opening -------------------------------------------------------------------

bool SimMachine::HoldsMachine(const fs::path& root) {
    // The error_code forms do not throw; a path that cannot be examined counts as not there.
    std::error_code ec;
    return fs::exists(root / kDatabaseFile, ec) || HoldsTextMachine(root);
}

bool SimMachine::HoldsTextMachine(const fs::path& root) {
    std::error_code ec;
    // A database beside the text files wins, since a conversion makes it whole before it renames
    // them. system.txt alone does not make a machine: it holds nothing but a name.
    return !fs::exists(root / kDatabaseFile, ec) &&
           (fs::exists(root / kStateFile, ec) || fs::exists(root / kRegistryFile, ec) ||
            fs::exists(root / kServicesFile, ec));
}

// Picks one of four sources: a fresh database in memory, the folder's database, its text files, or
// nothing yet. A throw leaves no machine behind, so the loaders may fill the members as they read
// and give up halfway. Without SQLite a folder of text files can still be loaded, but db_ stays
// null and Flush keeps later changes in memory.
SimMachine::SimMachine(fs::path root, SimStorage storage)
    : storage_(storage), written_(std::make_unique<WrittenTables>()), root_(std::move(root)) {
    // A starting value for a new machine; the localMs of a loaded one replaces it.
    SetLocalTime({2026, 1, 4, 15, 10, 0, 0, 0});
    std::error_code ec;
    const fs::path database = root_ / kDatabaseFile;
    const auto refuse = [this](const std::string& file, const std::string& problem) {
        throw SimMachineDamaged((root_ / file).string() + ": " + problem);
    };
    if (storage == SimStorage::kMemory) {
        // A throw-away machine: a fresh database in memory, whatever the
        // folder holds beside its files.
        fs::create_directories(root_ / "c" / "Windows" / "system32", ec);
        std::string error;
        db_ = SimDatabase::Open(fs::path(), SimDatabase::Mode::kMemory, &error);
        // When no database could be opened at all, db_ stays null and the machine works without
        // one; only a database that opened but could not be filled is an error.
        if (db_ != nullptr && !CreateTables()) {
            refuse(kDatabaseFile, "cannot be made in memory (" + db_->LastError() + ")");
        }
        return;
    }
    if (fs::exists(database, ec)) {
        std::string error;
        const fs::path log = root_ / (std::string(kDatabaseFile) + "-wal");
        fs::path copy;  // a reading of a database with a log of a killed run
        if (storage == SimStorage::kRead) {
            // An empty log holds nothing to fold in, so the database itself can then be opened for
            // reading.
            if (fs::exists(log, ec) && fs::file_size(log, ec) > 0) {
                // The log holds committed changes that only a writer folds
                // in: read from a copy of both, the folder left as it is.
                copy = fs::temp_directory_path() /
                       ("zorset-read-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                        std::to_string(std::rand()));
                fs::create_directories(copy, ec);
                fs::copy_file(database, copy / kDatabaseFile, ec);
                if (!ec) {
                    fs::copy_file(log, copy / (std::string(kDatabaseFile) + "-wal"), ec);
                }
                if (ec) {
                    fs::remove_all(copy, ec);
                    refuse(kDatabaseFile, "cannot be read (" + ec.message() + ")");
                }
                // Opened for changes although the machine is only read: folding in the log needs a
                // writer, and what it writes goes to the copy.
                db_ = SimDatabase::Open(copy / kDatabaseFile, SimDatabase::Mode::kChange, &error);
            } else {
                db_ = SimDatabase::Open(database, SimDatabase::Mode::kRead, &error);
            }
        } else {
            db_ = SimDatabase::Open(database, SimDatabase::Mode::kChange, &error);
        }
        if (db_ == nullptr) {
            fs::remove_all(copy, ec);
            // Without SQLite in the build no database can be opened, and the message then says so
            // instead of giving the error of the open.
            refuse(kDatabaseFile, SimDatabase::Available() ? error : "needs a build with SQLite");
        }
        try {
            // The destructor does not run for an object whose constructor throws, so the temporary
            // copy has to be removed here. The database is closed first, as Windows does not
            // delete files that are open.
            LoadDatabase();
        } catch (...) {
            db_.reset();
            fs::remove_all(copy, ec);
            throw;
        }
        // Everything has been loaded into members by now, so the copy is no longer needed. Flush
        // finds db_ null afterwards and treats changes as kept in memory.
        if (!copy.empty()) {
            db_.reset();
            fs::remove_all(copy, ec);
        }
        if (storage == SimStorage::kFolder) {
            // Comes after LoadDatabase, so that a database that is refused has not had its journal
            // mode switched first.
            OpenForChanges();
            // Text files a conversion stopped before putting aside.
            for (const char* name : kTextFiles) {
                if (fs::exists(root_ / name, ec)) {
                    fs::rename(root_ / name, root_ / (std::string(name) + ".old"), ec);
                }
            }
        }
    } else if (fs::exists(root_ / (std::string(kDatabaseFile) + "-wal"), ec)) {
        // A log without its database is what remains of a machine whose main file is gone. Going
        // on would set up a new database beside a log that belongs to another.
        refuse(kDatabaseFile, "missing beside its write-ahead log");
    } else if (HoldsTextMachine(root_)) {
        LoadText();
        if (storage == SimStorage::kFolder && SimDatabase::Available()) {
            // The database must stand complete before a text file is renamed. If the process is
            // killed between the renames, the next opening finds the database, takes that branch,
            // and puts the remaining text files aside there.
            CreateDatabase();
            for (const char* name : kTextFiles) {
                if (fs::exists(root_ / name, ec)) {
                    fs::rename(root_ / name, root_ / (std::string(name) + ".old"), ec);
                }
            }
            SyncFolder(root_);
        }
    } else if (storage == SimStorage::kFolder && SimDatabase::Available()) {
        fs::create_directories(root_, ec);
        CreateDatabase();
    }
    if (storage == SimStorage::kFolder) {
        // A Windows machine always has its Windows and system directories.
        fs::create_directories(root_ / "c" / "Windows" / "system32", ec);
    }
}

SimMachine::~SimMachine() = default;

// Tables and first contents go in as one transaction, taken from the members as they stand:
// defaults for a new machine, the loaded values for a converted one.
bool SimMachine::CreateTables() {
    if (!db_->Begin()) {
        return false;
    }
    bool ok = true;
    for (const Table& t : kTables) {
        // The && skips the remaining statements once one has failed, so LastError still speaks of
        // the first failure when CreateDatabase asks for it.
        ok = ok && db_->Exec(t.sql);
    }
    ok = ok && registry().WriteAll(*db_) && services().WriteAll(*db_) && WriteFiles(true) &&
         WriteSmallTables(true) && WriteState(true);
    if (!ok) {
        db_->Rollback();
        return false;
    }
    if (!db_->Commit()) {
        return false;
    }
    // What the members hold is now in the database, so the first Flush afterwards writes only what
    // has changed since.
    MarkWritten();
    return true;
}

void SimMachine::CreateDatabase() {
    // Made whole beside, then renamed into place: a machine killed while it
    // is made has no database rather than half of one.
    const fs::path made = root_ / (std::string(kDatabaseFile) + "-new");
    std::error_code ec;
    // Remains of an earlier run that was killed before its rename; an old rollback journal in
    // particular must not be taken for the new file's.
    fs::remove(made, ec);
    fs::remove(root_ / (std::string(kDatabaseFile) + "-new-journal"), ec);
    std::string error;
    db_ = SimDatabase::Open(made, SimDatabase::Mode::kCreate, &error);
    // With a rollback journal the finished database is a single file, which one rename can move;
    // in write-ahead mode part of it could be in a second file. FULL has the contents synced
    // before the name is given to them.
    if (db_ == nullptr || !db_->Exec("PRAGMA journal_mode=DELETE") ||
        !db_->Exec("PRAGMA synchronous=FULL") || !CreateTables()) {
        // The message is copied before reset() because it belongs to the connection that reset()
        // closes.
        const std::string why = db_ != nullptr ? db_->LastError() : error;
        db_.reset();
        fs::remove(made, ec);
        throw SimMachineDamaged((root_ / kDatabaseFile).string() + ": cannot be made (" + why +
                                ")");
    }
    // Closed before the rename: Windows may refuse to rename an open file, and the connection
    // would go on under the old name.
    db_.reset();
    fs::rename(made, root_ / kDatabaseFile, ec);
    if (ec) {
        throw SimMachineDamaged((root_ / kDatabaseFile).string() + ": cannot be made (" +
                                ec.message() + ")");
    }
    SyncFolder(root_);
    // Opened again under its final name and not loaded: the members are what the database was
    // written from.
    db_ = SimDatabase::Open(root_ / kDatabaseFile, SimDatabase::Mode::kChange, &error);
    if (db_ == nullptr) {
        throw SimMachineDamaged((root_ / kDatabaseFile).string() + ": " + error);
    }
    OpenForChanges();
}

void SimMachine::OpenForChanges() {
    // The write-ahead log keeps a committed transaction through a killed
    // process; NORMAL syncs at its checkpoints only (a power loss may take
    // the last transactions, never leave half of one).
    if (!db_->Exec("PRAGMA journal_mode=WAL") || !db_->Exec("PRAGMA synchronous=NORMAL")) {
        throw SimMachineDamaged((root_ / kDatabaseFile).string() +
                                ": cannot be opened for changes (" + db_->LastError() + ")");
    }
}

// Checks from the outside in: the table layout, SQLite's own check of the file, then the rows of
// one table after another. Anything unexpected throws through refuse, so the lines after a refuse
// may rely on what was tested before it. The constructor turns a throw into no machine at all.
void SimMachine::LoadDatabase() {
    const std::string file = (root_ / kDatabaseFile).string();
    const auto refuse = [&file](const std::string& problem) {
        throw SimMachineDamaged(file + ": " + Printable(problem));
    };
    SimDatabase& db = *db_;
    SimDatabase::Statement* tables =
        db.Prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table'");
    if (tables == nullptr) {
        refuse(db.LastError());
    }
    std::map<std::string, std::string> found;
    while (tables->Step()) {
        found[tables->Bytes(0)] = tables->Bytes(1);
    }
    // Step() gives false both at the end of the rows and on an error; Done() tells them apart.
    // Without this test, repeated after the other loops, a read error halfway would pass for a
    // shorter table.
    if (!tables->Done()) {
        refuse(db.LastError());
    }
    // A statement that is not reset can keep its read transaction open, which would stand in the
    // way of later writes and of the change of journal mode.
    tables->Reset();
    for (const Table& t : kTables) {
        auto it = found.find(t.name);
        if (it == found.end()) {
            refuse(std::string("no table ") + t.name);
        }
        // Equal text means equal columns, types and keys, so the loaders below can name columns
        // without further checks. Tables that are not in kTables are let through.
        if (it->second != t.sql) {
            refuse(std::string("the table ") + t.name + " is not as this program makes it");
        }
    }
    SimDatabase::Statement* check = db.Prepare("PRAGMA quick_check");
    if (check == nullptr) {
        refuse(db.LastError());
    }
    if (!check->Step()) {
        refuse(db.LastError());
    }
    // quick_check answers with the single row "ok" or with rows that describe problems; the first
    // is enough to decide. It is copied before Reset, after which the row is gone.
    const std::string verdict = check->Bytes(0);
    check->Reset();
    if (verdict != "ok") {
        refuse(verdict);
    }

    // The state.
    SimDatabase::Statement* state = db.Prepare("SELECT rowid, name, value FROM state");
    std::set<std::string> seen;
    while (state->Step()) {
        const std::string name = state->Bytes(1);
        const std::string where =
            "state row " + std::to_string(state->Integer(0)) + " (" + name + "): ";
        const SimDatabase::Kind kind = state->KindOf(2);
        if (kind != SimDatabase::Kind::kInteger && !IsBytes(kind)) {
            refuse(where + "a value of the wrong type");
        }
        // Skipped before ApplyStateValue, which does not know the name and would have the whole
        // database refused.
        if (name == "serviceLockUntil") {
            continue;  // the service manager's
        }
        const bool isText = kind != SimDatabase::Kind::kInteger;
        if (!ApplyStateValue(name, isText, isText ? 0 : state->Integer(2),
                             isText ? state->Bytes(2) : std::string())) {
            refuse(where + "not a value this program knows");
        }
        // ApplyStateValue accepts "format" with any number, so the number is compared here. A text
        // has already been refused above, which makes Integer(2) meaningful.
        if (name == "format" && state->Integer(2) != kFormat) {
            refuse(where + "a layout this program does not know");
        }
        seen.insert(name);
    }
    if (!state->Done()) {
        refuse(db.LastError());
    }
    state->Reset();
    // Run after the loop because the rows come in no promised order.
    for (const char* name : kRequiredState) {
        if (seen.count(name) == 0) {
            refuse(std::string("state: no row ") + name);
        }
    }

    std::string error;
    if (!registry().LoadRows(db, &error) || !services().LoadRows(db, &error)) {
        refuse(error);
    }

    // What is kept per file.
    const std::string base = RootKey();
    SimDatabase::Statement* files =
        db.Prepare("SELECT rowid, path, attributes, write_time, short_name FROM files");
    while (files->Step()) {
        const std::string where = "files row " + std::to_string(files->Integer(0)) + ": ";
        const SimDatabase::Kind time = files->KindOf(3);
        const SimDatabase::Kind shortName = files->KindOf(4);
        const std::string path = files->Bytes(1);
        // Attributes must fit a DWORD, while time and short name may be NULL for "not kept". The
        // path has to be in lower case already because it becomes part of a lookup key: a row for
        // "C/A.TXT" would load but would not be found under its lower-cased name.
        if (!IsBytes(files->KindOf(1)) || files->KindOf(2) != SimDatabase::Kind::kInteger ||
            (time != SimDatabase::Kind::kInteger && time != SimDatabase::Kind::kNull) ||
            (shortName != SimDatabase::Kind::kNull && !IsBytes(shortName)) ||
            files->Integer(2) < 0 || files->Integer(2) > 0xFFFFFFFFll || path.empty() ||
            path != ToLower(path)) {
            refuse(where + "a column of the wrong type");
        }
        const std::string key = base + path;
        // A row may exist for its time or short name alone and then carries attributes 0; no
        // record is made for that 0.
        if (files->Integer(2) != 0) {
            RecordOf(key).attributes = static_cast<DWORD>(files->Integer(2));
        }
        if (time == SimDatabase::Kind::kInteger) {
            FileRecord& record = RecordOf(key);
            record.writeTime = os::MakeFileTime(static_cast<uint64_t>(files->Integer(3)));
            record.hasWriteTime = true;
        }
        if (shortName != SimDatabase::Kind::kNull) {
            shortNames_[key] = files->Bytes(4);
        }
    }
    if (!files->Done()) {
        refuse(db.LastError());
    }
    files->Reset();

    SimDatabase::Statement* holds = db.Prepare("SELECT handle, share, path, owner FROM holds");
    while (holds->Step()) {
        const int64_t handle = holds->Integer(0);
        // The upper bound leaves room for the handle + 1 below: the largest handle let through is
        // 0x7FFFFFFE, and one more still fits an int.
        if (holds->KindOf(1) != SimDatabase::Kind::kInteger || !IsBytes(holds->KindOf(2)) ||
            !IsBytes(holds->KindOf(3)) || handle <= 0 || handle >= 0x7FFFFFFF ||
            holds->Bytes(2).empty()) {
            refuse("holds row " + std::to_string(handle) + ": a column of the wrong type");
        }
        // A running program's file carries the image bit beside its sharing.
        const DWORD share = static_cast<DWORD>(holds->Integer(1));
        // The image bit is taken out of the sharing and kept as a flag of its own;
        // WriteSmallTables joins the two again. The hold is marked as kept, so it is also written
        // the next time the table is.
        holders_[static_cast<int>(handle)] =
            Holder{base + ToLower(holds->Bytes(2)), share & ~kImageHold, (share & kImageHold) != 0,
                   true, holds->Bytes(3)};
        // New handles must not meet one that is still held: with handles 3 and 7 loaded the next
        // is at least 8, whatever the nextHandle row said.
        nextHandle_ = std::max(nextHandle_, static_cast<int>(handle) + 1);
    }
    if (!holds->Done()) {
        refuse(db.LastError());
    }
    holds->Reset();

    SimDatabase::Statement* pending = db.Prepare("SELECT rowid, path FROM delete_pending");
    while (pending->Step()) {
        if (!IsBytes(pending->KindOf(1)) || pending->Bytes(1).empty()) {
            refuse("delete_pending row " + std::to_string(pending->Integer(0)) +
                   ": a column of the wrong type");
        }
        const fs::path host = root_ / fs::path(pending->Bytes(1));
        // The key is lower-cased so that a file is found however its name is spelled, while the
        // value keeps the spelling the file has on the host, which matters where the file system
        // tells case apart.
        deletePending_[ToLower(host.string())] = host;
    }
    if (!pending->Done()) {
        refuse(db.LastError());
    }
    pending->Reset();

    SimDatabase::Statement* components = db.Prepare("SELECT rowid, id, class FROM net_components");
    while (components->Step()) {
        SimNetComponent component;
        if (!IsBytes(components->KindOf(1)) || !IsBytes(components->KindOf(2)) ||
            components->Bytes(1).empty() ||
            !ParseGuid(components->Bytes(2), &component.classGuid)) {
            refuse("net_components row " + std::to_string(components->Integer(0)) +
                   ": a column of the wrong type");
        }
        // The column holds the escaped form, plain ASCII; the map is keyed by the UTF-16 text it
        // stands for.
        component.id = Unescape(components->Bytes(1));
        netConfig.components[component.id] = component;
    }
    if (!components->Done()) {
        refuse(db.LastError());
    }
    components->Reset();

    SimDatabase::Statement* sources =
        db.Prepare("SELECT rowid, name, media, location FROM inf_sources");
    while (sources->Step()) {
        if (!IsBytes(sources->KindOf(1)) || sources->KindOf(2) != SimDatabase::Kind::kInteger ||
            !IsBytes(sources->KindOf(3)) || sources->Bytes(1).empty()) {
            refuse("inf_sources row " + std::to_string(sources->Integer(0)) +
                   ": a column of the wrong type");
        }
        netConfig.infSources[sources->Bytes(1)] =
            SimInfSource{static_cast<DWORD>(sources->Integer(2)), Unescape(sources->Bytes(3))};
    }
    if (!sources->Done()) {
        refuse(db.LastError());
    }
    sources->Reset();
    // The snapshot now equals what was loaded, so a machine that has only been opened has nothing
    // pending. writtenState_ is not filled here, so the first Flush writes the state rows in full.
    MarkWritten();
}

// Shared by both loaders. False means an unknown name, the wrong kind or a number out of range.
// Targets are set before the range is tested, so after false a member may hold a truncated number;
// both callers answer false by throwing, and the machine is then not used.
bool SimMachine::ApplyStateValue(const std::string& name, bool isText, int64_t n,
                                 const std::string& text) {
    const struct {
        const char* name;
        std::string* target;
    } texts[] = {{"csdVersion", &os.csdVersion},
                 {"windowsDirectory", &windowsDirectory},
                 {"systemDirectory", &systemDirectory},
                 {"currentDirectory", &currentDirectory},
                 {"systemName", &systemName}};
    for (const auto& t : texts) {
        if (name == t.name) {
            if (!isText) {
                return false;
            }
            *t.target = text;
            return true;
        }
    }
    // Past the table of texts only numbers are left, so a text under any other name is refused.
    if (isText) {
        return false;
    }
    const auto in = [n](int64_t low, int64_t high) { return n >= low && n <= high; };
    constexpr int64_t kDword = 0xFFFFFFFFll;
    const struct {
        const char* name;
        DWORD* target;
    } dwords[] = {{"major", &os.major},         {"minor", &os.minor},
                  {"build", &os.build},         {"platform", &os.platformId},
                  {"trueMajor", &os.trueMajor}, {"trueMinor", &os.trueMinor},
                  {"trueBuild", &os.trueBuild}, {"codePage", &os.ansiCodePage}};
    for (const auto& d : dwords) {
        if (name == d.name) {
            *d.target = static_cast<DWORD>(n);
            return in(0, kDword);
        }
    }
    const struct {
        const char* name;
        bool* target;
    } flags[] = {{"nativeSystemInfo", &os.hasNativeSystemInfo},
                 {"extendedVersionInfo", &os.extendedVersionInfo},
                 {"versionQuery", &os.versionQuery},
                 {"rtlGetVersion", &os.hasRtlGetVersion}};
    for (const auto& f : flags) {
        if (name == f.name) {
            *f.target = n != 0;
            // The flags are written as 0 or 1; a 2 is refused rather than read as true.
            return in(0, 1);
        }
    }
    if (name == "productType") {
        os.productType = static_cast<BYTE>(n);
        return in(0, 0xFF);
    }
    if (name == "architecture" || name == "suiteMask") {
        (name == "architecture" ? os.nativeArchitecture : os.suiteMask) = static_cast<WORD>(n);
        return in(0, 0xFFFF);
    }
    if (name == "localMs") {
        localMs_ = n;
        // Half the range, so that time can be added to the clock without overflowing 64 bits.
        return in(0, INT64_MAX / 2);
    }
    if (name == "ticks") {
        ticks_ = static_cast<uint64_t>(n);
        return in(0, INT64_MAX);
    }
    if (name == "utcOffsetMinutes") {
        utcOffsetMinutes = n;
        // A day to either side, 1440 minutes.
        return in(-24 * 60, 24 * 60);
    }
    if (name == "nextHandle") {
        // Raises the count but does not lower it: a hold read earlier may already have pushed it
        // past the stored number, and going back would hand out a handle that is in use.
        nextHandle_ = std::max(nextHandle_, static_cast<int>(n));
        return in(1, 0x7FFFFFFE);
    }
    // The row is known but has no member to go to; LoadDatabase compares its number itself, and
    // LoadText refuses the name before it gets here.
    return name == "format";
}

// Reads the older files into the same members that LoadDatabase fills. Nothing on disk is changed;
// the constructor decides whether a database is made from the result.
void SimMachine::LoadText() {
    std::error_code ec;
    const auto readWhole = [this](const char* name, std::string* text) {
        std::ifstream in(root_ / name, std::ios::binary);
        if (!in) {
            throw SimMachineDamaged((root_ / name).string() + ": cannot be read");
        }
        std::ostringstream out;
        out << in.rdbuf();
        *text = out.str();
    };
    const auto refuse = [this](const char* name, const std::string& problem) {
        throw SimMachineDamaged((root_ / name).string() + ": " + Printable(problem));
    };
    // The registry and services files are there once something was
    // written to them; machine.ini once the machine was saved.
    std::string text;
    if (fs::exists(root_ / kRegistryFile, ec)) {
        readWhole(kRegistryFile, &text);
        std::string error;
        if (!registry().FromRegedit4(text, &error)) {
            refuse(kRegistryFile, error);
        }
    }
    if (fs::exists(root_ / kServicesFile, ec)) {
        std::string error;
        readWhole(kServicesFile, &text);
        if (text.empty()) {
            refuse(kServicesFile, "empty");
        }
        if (!services().LoadText(root_ / kServicesFile, &error)) {
            refuse(kServicesFile, error);
        }
    }
    if (fs::exists(root_ / kSystemFile, ec)) {
        readWhole(kSystemFile, &text);
        // Only the first line counts. Without a line end find_first_of gives npos, and the whole
        // text is the name.
        systemName = text.substr(0, text.find_first_of("\r\n"));
    }

    const bool hasState = fs::exists(root_ / kStateFile, ec);
    if (!hasState) {
        // The system and the clock are nowhere else: never guessed.
        refuse(kStateFile, "missing beside the machine's other files");
    }
    text.clear();
    if (hasState) {
        readWhole(kStateFile, &text);
    }
    const std::string base = RootKey();
    std::istringstream in(text);
    std::string section;
    std::string line;
    std::set<std::string> seen;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            // The file is read in binary, so lines that end in CR LF still carry the CR, which
            // would otherwise become part of the last field.
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        const std::string where = "line " + std::to_string(number) + ": " + line;
        if (line[0] == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // An unknown section is refused rather than skipped, since a conversion would lose its
            // contents without a word.
            if (section != "system" && section != "clock" && section != "files" &&
                section != "holds" && section != "delete-pending" && section != "net-components" &&
                section != "inf-sources") {
                refuse(kStateFile, where);
            }
            continue;
        }
        if (section == "system" || section == "clock") {
            // Split at the first '=', so that a value may contain more of them: "a=b=c" is the
            // name "a" with the value "b=c".
            const size_t eq = line.find('=');
            if (eq == std::string::npos) {
                refuse(kStateFile, where);
            }
            const std::string name = line.substr(0, eq);
            const std::string value = line.substr(eq + 1);
            int64_t n = 0;
            const bool isText = name == "csdVersion" || name == "windowsDirectory" ||
                                name == "systemDirectory" || name == "currentDirectory";
            // ApplyStateValue would take format and systemName, but they belong to the database;
            // in this format the name comes from system.txt. The name is tested before the number,
            // and the number is parsed only for names that are not texts.
            if (name == "format" || name == "systemName" || (!isText && !ParseNumber(value, &n)) ||
                !ApplyStateValue(name, isText, n, value)) {
                refuse(kStateFile, where);
            }
            seen.insert(name);
            continue;
        }
        const std::vector<std::string> f = SplitTabs(line);
        // Set to 0 anew for each line, as a "-" field skips the parsing and leaves them untouched.
        int64_t a = 0, b = 0;
        // Four fields: attributes, write time, short name, path, with "-" for what is not kept.
        // "32", "-", "-", "c/A.txt" sets the attributes of c/a.txt to 32 and gives it neither a
        // time nor a short name.
        if (section == "files" && f.size() == 4 && !f[3].empty() &&
            (f[0] == "-" || ParseNumber(f[0], &a)) && (f[1] == "-" || ParseNumber(f[1], &b)) &&
            !f[2].empty()) {
            const std::string key = base + ToLower(f[3]);
            // Attributes 0 (written so by older machines) are no attributes.
            if (f[0] != "-" && a != 0) {
                RecordOf(key).attributes = static_cast<DWORD>(a);
            }
            if (f[1] != "-") {
                FileRecord& record = RecordOf(key);
                record.writeTime = os::MakeFileTime(static_cast<uint64_t>(b));
                record.hasWriteTime = true;
            }
            if (f[2] != "-") {
                shortNames_[key] = f[2];
            }
        } else if (section == "holds" && (f.size() == 3 || f.size() == 4) &&
                   ParseNumber(f[0], &a) && a > 0 && a < 0x7FFFFFFF && ParseNumber(f[1], &b) &&
                   !f[2].empty()) {
            const DWORD share = static_cast<DWORD>(b);
            holders_[static_cast<int>(a)] =
                Holder{base + ToLower(f[2]), share & ~kImageHold, (share & kImageHold) != 0, true,
                       f.size() == 4 ? f[3] : std::string()};
            if (a >= nextHandle_) {
                nextHandle_ = static_cast<int>(a) + 1;
            }
        } else if (section == "net-components" && f.size() == 2 && !f[1].empty()) {
            SimNetComponent component;
            if (!ParseGuid(f[0], &component.classGuid)) {
                refuse(kStateFile, where);
            }
            component.id = Unescape(f[1]);
            netConfig.components[component.id] = component;
        } else if (section == "inf-sources" && f.size() == 3 && ParseNumber(f[0], &a) &&
                   !f[2].empty()) {
            netConfig.infSources[f[2]] = SimInfSource{static_cast<DWORD>(a), Unescape(f[1])};
        } else if (section == "delete-pending" && f.size() == 1 && !f[0].empty()) {
            const fs::path host = root_ / fs::path(f[0]);
            deletePending_[ToLower(host.string())] = host;
        } else {
            // Also reached by a line that stands before the first section and by one with the
            // wrong number of fields.
            refuse(kStateFile, where);
        }
    }
    // Catches a file of nothing but blank lines and comments, which passes the loop without a
    // complaint and would otherwise leave a machine made of defaults.
    if (hasState && seen.empty() && text.find('[') == std::string::npos) {
        refuse(kStateFile, "empty");
    }
    // All of it is to be written to the machine's database.
    services().Save();
}

// The machine as sorted lines of text, so that two machines can be compared by comparing the
// dumps. It reads the members and not the database, so changes not yet written are included.
std::string SimMachine::DumpState() {
    std::ostringstream out;
    std::istringstream registryLines(registry().Dump());
    for (std::string line; std::getline(registryLines, line);) {
        out << (line.rfind('[', 0) == 0 ? "key " : "value ") << line << '\n';
    }
    for (const std::string& record : services().Records()) {
        std::string flat = record;
        for (char& c : flat) {
            c = c == '\n' ? ' ' : c;
        }
        out << "service " << flat << '\n';
    }
    std::map<std::string, std::string> files;
    const std::string& base = RootKey();
    for (const auto& [directory, records] : records_) {
        for (const auto& [name, record] : records) {
            if (record.Empty()) {
                continue;
            }
            // Attributes and times come from one map and short names from another; gathering them
            // by path puts what is known of a file on one line, whichever map it came from.
            std::string& line = files[directory.empty() ? name : directory + kSeparator + name];
            line += " attributes " + std::to_string(record.attributes);
            if (record.hasWriteTime) {
                line += " time " + std::to_string(os::FileTimeValue(record.writeTime));
            }
        }
    }
    for (const auto& [key, name] : shortNames_) {
        // Keys outside the machine's folder have no relative path and are left out, as they are by
        // WriteFiles.
        if (key.compare(0, base.size(), base) == 0) {
            files[key.substr(base.size())] += " short " + name;
        }
    }
    for (const auto& [path, line] : files) {
        out << "file " << path << line << '\n';
    }
    for (const auto& [handle, holder] : holders_) {
        out << "hold " << handle << ' ' << holder.shareMode << (holder.image ? " image " : " ")
            << holder.owner << ' ' << holder.key << '\n';
    }
    for (const auto& [key, host] : deletePending_) {
        out << "delete-pending " << host.string() << '\n';
    }
    for (const auto& [id, component] : netConfig.components) {
        out << "net-component " << Escape(id) << ' ' << GuidText(component.classGuid) << '\n';
    }
    for (const auto& [name, source] : netConfig.infSources) {
        out << "inf-source " << name << ' ' << source.mediaType << ' ' << Escape(source.location)
            << '\n';
    }
    // Clock and ticks are passed as 0 because they move with the host's time; with real values two
    // dumps of an unchanged machine would differ.
    for (const auto& [name, value] :
         StateRows(os, windowsDirectory, systemDirectory, currentDirectory, systemName, 0, 0,
                   utcOffsetMinutes, nextHandle_)) {
        out << "state " << name << ' ' << Encoded(value) << '\n';
    }
    return out.str();
}

// ---- Writing -------------------------------------------------------------------

void SimMachine::NoteFileChanged(const std::string& key) {
    // WriteFiles cuts the root's prefix off by its length alone, so a key without that prefix must
    // not get into the list.
    if (key.compare(0, RootKey().size(), RootKey()) == 0) {
        changedFiles_.push_back(key);
    }
}

// The state rows are not looked at: a change of the clock or the current directory alone does not
// cause a commit. Those rows go along with the next change of another kind, or are written by
// SaveState.
bool SimMachine::HasPendingChanges() const {
    return (registry_ && registry_->HasChanges()) || (services_ && services_->HasChanges()) ||
           !changedFiles_.empty() || !(holders_ == written_->holders) ||
           deletePending_ != written_->deletePending ||
           !SameComponents(netConfig.components, written_->components) ||
           !SameSources(netConfig.infSources, written_->infSources);
}

// Called with a call's answer to make its changes last before the caller sees it. A lost write
// turns success into failure but does not hide an earlier error: with failure 5 an answer of 0
// becomes 5 and an answer of 2 stays 2. With failure 0 the answer is passed on as it is.
DWORD SimMachine::Committed(DWORD answer, DWORD failure) {
    // Inside a nested call nothing is written; the outermost one commits the changes of all of
    // them together, so that a killed process leaves either the whole call or none of it.
    if (callDepth_ > 0 || !HasPendingChanges()) {
        return answer;
    }
    if (Flush(false)) {
        return answer;
    }
    return answer == 0 && failure != 0 ? failure : answer;
}

bool SimMachine::SaveState() {
    return Flush(true);
}

bool SimMachine::LimitStoreGrowth(int64_t pages) {
    if (db_ == nullptr) {
        return false;
    }
    // The limit is counted from the present size: with 10 pages in use and 3 allowed, the database
    // may grow to 13. A negative number passes 0 instead of such a sum.
    db_->LimitPages(pages < 0 ? 0 : db_->Pages() + pages);
    return true;
}

// One transaction for whatever has changed since the last. The flag everything reaches WriteState
// alone; the other tables are written by their changes in either case. The snapshot is renewed
// only after the commit, so a failure does not mark anything as written.
bool SimMachine::Flush(bool everything) {
    if (db_ == nullptr || storage_ == SimStorage::kRead) {
        // Nowhere to write: the changes live in memory only.
        MarkWritten();
        return true;
    }
    // Once a change could not be kept, none after it is: the database
    // stays what the calls that succeeded left, and a change whose call
    // failed is never written by a later one (the machine is to be opened
    // again).
    if (storeFailed_) {
        return false;
    }
    if (!db_->Begin()) {
        storeError_ = db_->LastError();
        storeFailed_ = true;
        return false;
    }
    const bool ok = registry().WriteChanges(*db_) && services().WriteChanges(*db_) &&
                    WriteFiles(false) && WriteSmallTables(false) && WriteState(everything);
    // commitsBeforeFailure_ stages a failing disk. With 2, two commits succeed and count it down
    // to 0, and the third is rolled back and reported as an I/O error. A negative number does not
    // count down and so does not fail.
    if (!ok || commitsBeforeFailure_ == 0) {
        // Taken before Rollback, which is itself a statement on the connection and may replace the
        // last error.
        storeError_ = ok ? "disk I/O error" : db_->LastError();
        storeFailed_ = true;
        db_->Rollback();
        return false;
    }
    if (!db_->Commit()) {
        storeError_ = db_->LastError();
        storeFailed_ = true;
        return false;
    }
    if (commitsBeforeFailure_ > 0) {
        --commitsBeforeFailure_;
    }
    MarkWritten();
    return true;
}

void SimMachine::MarkWritten() {
    // The members are tested rather than reached through registry() and services(), because either
    // may not exist yet and then has no changes to forget.
    if (registry_) {
        registry_->ChangesWritten();
    }
    if (services_) {
        services_->ChangesWritten();
    }
    changedFiles_.clear();
    written_->holders = holders_;
    written_->deletePending = deletePending_;
    written_->components = netConfig.components;
    written_->infSources = netConfig.infSources;
    // Empty when no state rows were written, as after loading or without a database; writtenState_
    // then keeps what it had.
    if (!written_->beingWritten.empty()) {
        writtenState_ = std::move(written_->beingWritten);
        written_->beingWritten.clear();
    }
}

bool SimMachine::WriteState(bool everything) {
    CatchUpWithHost();  // the clock is kept as it stands at the commit
    SimDatabase::Statement* put =
        db_->Prepare("INSERT OR REPLACE INTO state(name, value) VALUES(?1, ?2)");
    if (put == nullptr) {
        return false;
    }
    const auto rows = StateRows(os, windowsDirectory, systemDirectory, currentDirectory, systemName,
                                localMs_, ticks_, utcOffsetMinutes, nextHandle_);
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Recorded for unchanged rows as well, so that the list stays complete and in step with
        // StateRows for the next comparison by index.
        encoded.emplace_back(rows[i].first, Encoded(rows[i].second));
        if (!everything && i < writtenState_.size() && writtenState_[i] == encoded.back()) {
            continue;
        }
        put->Bind(1, std::string_view(rows[i].first));
        if (rows[i].second.isText) {
            put->Bind(2, rows[i].second.text);
        } else {
            put->Bind(2, rows[i].second.number);
        }
        if (!put->Run()) {
            return false;
        }
    }
    written_->beingWritten = std::move(encoded);
    return true;
}

bool SimMachine::WriteFiles(bool everything) {
    SimDatabase::Statement* put = db_->Prepare(
        "INSERT OR REPLACE INTO files(path, attributes, write_time, short_name) "
        "VALUES(?1, ?2, ?3, ?4)");
    SimDatabase::Statement* gone = db_->Prepare("DELETE FROM files WHERE path = ?1");
    if (put == nullptr || gone == nullptr) {
        return false;
    }
    const std::string& base = RootKey();
    std::vector<std::string> all;
    if (everything) {
        for (const auto& [directory, records] : records_) {
            for (const auto& [name, record] : records) {
                // The records are kept by directory and name; the two are joined again into the
                // full key that FindRecord takes. An empty directory stands for the root itself,
                // where a separator would give a different key.
                all.push_back(base + (directory.empty() ? name : directory + kSeparator + name));
            }
        }
        for (const auto& [key, value] : shortNames_) {
            if (key.compare(0, base.size(), base) == 0) {
                // A file with both a record and a short name is listed twice in this branch. That
                // does no harm, as INSERT OR REPLACE writes the same row again.
                all.push_back(key);
            }
        }
    }
    if (!everything) {
        // A file changed twice in one call is written once, as it stands.
        std::sort(changedFiles_.begin(), changedFiles_.end());
        changedFiles_.erase(std::unique(changedFiles_.begin(), changedFiles_.end()),
                            changedFiles_.end());
    }
    for (const std::string& key : everything ? all : changedFiles_) {
        const std::string path = key.substr(base.size());
        const FileRecord* record = FindRecord(key);
        const auto shortName = shortNames_.find(key);
        bool ok;
        // Nothing is kept for the file any more, so its row goes. Deleting a row that was not
        // there is not an error, so a file that was noted and then reset within one call needs no
        // special case.
        if ((record == nullptr || record->Empty()) && shortName == shortNames_.end()) {
            ok = gone->Bind(1, path).Run();
        } else {
            put->Bind(1, path).Bind(2, static_cast<int64_t>(record ? record->attributes : 0));
            if (record != nullptr && record->hasWriteTime) {
                // Stored as the signed 64-bit integer SQLite has; LoadDatabase casts it back to
                // unsigned, so the bits survive both ways.
                put->Bind(3, static_cast<int64_t>(os::FileTimeValue(record->writeTime)));
            } else {
                put->BindNull(3);
            }
            if (shortName != shortNames_.end()) {
                put->Bind(4, shortName->second);
            } else {
                put->BindNull(4);
            }
            ok = put->Run();
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Each of the four tables is compared with the snapshot and, if it differs, emptied and filled
// again, which suits tables this small. As this happens inside the caller's transaction, the
// emptied state does not reach the disk on its own.
bool SimMachine::WriteSmallTables(bool everything) {
    const std::string base = RootKey();
    // Joining an empty name adds the trailing separator, so that cutting this prefix leaves a
    // relative path without one in front, ready to be joined to root_ when loaded. It also keeps a
    // sibling folder whose name merely begins like the root's from matching.
    const std::string rootText = (root_ / "").string();
    if (everything || !(holders_ == written_->holders)) {
        SimDatabase::Statement* put =
            db_->Prepare("INSERT INTO holds(handle, share, path, owner) VALUES(?1, ?2, ?3, ?4)");
        if (put == nullptr || !db_->Exec("DELETE FROM holds")) {
            return false;
        }
        for (const auto& [handle, holder] : holders_) {
            // The insert is the last term of the &&: holds that are not kept or lie outside the
            // folder are passed over, and only an insert that was tried and failed ends the
            // method.
            if (holder.kept && holder.key.compare(0, base.size(), base) == 0 &&
                !put->Bind(1, handle)
                     .Bind(2,
                           static_cast<int64_t>(holder.shareMode | (holder.image ? kImageHold : 0)))
                     .Bind(3, std::string_view(holder.key).substr(base.size()))
                     .Bind(4, std::string_view(holder.owner))
                     .Run()) {
                return false;
            }
        }
    }
    if (everything || deletePending_ != written_->deletePending) {
        SimDatabase::Statement* put = db_->Prepare("INSERT INTO delete_pending(path) VALUES(?1)");
        if (put == nullptr || !db_->Exec("DELETE FROM delete_pending")) {
            return false;
        }
        for (const auto& [key, host] : deletePending_) {
            const std::string text = host.string();
            // As with the holds, a path outside the folder is skipped and does not count as a
            // failure.
            if (text.compare(0, rootText.size(), rootText) == 0 &&
                !put->Bind(1, std::string_view(text).substr(rootText.size())).Run()) {
                return false;
            }
        }
    }
    if (everything || !SameComponents(netConfig.components, written_->components)) {
        SimDatabase::Statement* put =
            db_->Prepare("INSERT INTO net_components(id, class) VALUES(?1, ?2)");
        if (put == nullptr || !db_->Exec("DELETE FROM net_components")) {
            return false;
        }
        for (const auto& [id, component] : netConfig.components) {
            // Escape and GuidText are undone by Unescape and ParseGuid in LoadDatabase; a change
            // to one side needs the other.
            if (!put->Bind(1, Escape(component.id)).Bind(2, GuidText(component.classGuid)).Run()) {
                return false;
            }
        }
    }
    if (everything || !SameSources(netConfig.infSources, written_->infSources)) {
        SimDatabase::Statement* put =
            db_->Prepare("INSERT INTO inf_sources(name, media, location) VALUES(?1, ?2, ?3)");
        if (put == nullptr || !db_->Exec("DELETE FROM inf_sources")) {
            return false;
        }
        for (const auto& [name, source] : netConfig.infSources) {
            if (!put->Bind(1, name)
                     .Bind(2, static_cast<int64_t>(source.mediaType))
                     .Bind(3, Escape(source.location))
                     .Run()) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace zor::sim
