/*
 * Wraps one SQLite connection and the statements prepared on it, with a second set of bodies for
 * builds that do not define ZORSET_SIM_SQLITE. Open turns a mode into flags and a name and hands
 * back the owning object. A caller then takes a statement from Prepare, binds values, steps
 * through the rows and resets it, or lets Run do the stepping and the reset. Begin and Commit use
 * the same statement cache, and share inTransaction_ with Rollback and the destructor.
 */
#include "platform/sim/sim_database.h"

#ifdef ZORSET_SIM_SQLITE
#include <sqlite3.h>

#include <cstdio>
#endif

namespace zor::sim {

#ifdef ZORSET_SIM_SQLITE

bool SimDatabase::Available() {
    return true;
}

std::unique_ptr<SimDatabase> SimDatabase::Open(const std::filesystem::path& file, Mode mode,
                                               std::string* error) {
    // NOMUTEX drops SQLite's lock around the connection, so two threads must not use one object at
    // the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case Mode::kChange:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Mode::kCreate:
        case Mode::kMemory:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case Mode::kRead:
            flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
            break;
    }
    std::string name = mode == Mode::kMemory ? std::string(":memory:") : file.string();
    if (mode == Mode::kRead) {
        // Read as a file nobody changes while it is read (the caller holds
        // the machine): no lock, and none of the log's own files is made.
        std::string uri = "file:";
        for (const char c : name) {
            // These characters have a meaning of their own in a URI, so they are written as hex
            // codes: /tmp/a#b becomes file:/tmp/a%23b?immutable=1.
            if (c == '%' || c == '?' || c == '#') {
                char code[4];
                std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
                uri += code;
            } else {
                uri += c;
            }
        }
        name = uri + "?immutable=1";
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // A failed open usually still gives a handle, which holds the message and has to be closed.
    // The message is copied first, because closing frees it.
    if (rc != SQLITE_OK) {
        *error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return nullptr;
    }
    // Another connection on the same file (a reader beside a writer) waits
    // for SQLite's own short locks instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SimDatabase>(new SimDatabase(db));
}

SimDatabase::~SimDatabase() {
    // The order matters: sqlite3_close refuses a connection that still has unfinalized statements.
    if (inTransaction_) {
        Rollback();
    }
    for (auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement->s_);
    }
    sqlite3_close(db_);
}

SimDatabase::Statement* SimDatabase::Prepare(const char* sql) {
    // The key is the address of the text, not its characters. Pass a string literal or another
    // text that stays in place unchanged.
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        return it->second.get();
    }
    sqlite3_stmt* s = nullptr;
    // A text that is empty or only a comment prepares without error but gives no statement, so
    // null is checked too. Failures are not cached.
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK || s == nullptr) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return statements_.emplace(sql, std::unique_ptr<Statement>(new Statement(s)))
        .first->second.get();
}

SimDatabase::Statement& SimDatabase::Statement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(s_, index, value);
    return *this;
}

SimDatabase::Statement& SimDatabase::Statement::Bind(int index, std::string_view bytes) {
    // An empty blob is a blob, not a NULL: its pointer must not be null.
    static const char kNothing = 0;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
    sqlite3_bind_blob(s_, index, bytes.empty() ? &kNothing : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

SimDatabase::Statement& SimDatabase::Statement::BindNull(int index) {
    sqlite3_bind_null(s_, index);
    return *this;
}

// False means either the end or an error; done_ is set on each step to tell them apart.
bool SimDatabase::Statement::Step() {
    const int rc = sqlite3_step(s_);
    done_ = rc == SQLITE_DONE;
    return rc == SQLITE_ROW;
}

bool SimDatabase::Statement::Run() {
    while (Step()) {
    }
    const bool ok = done_;
    Reset();
    return ok;
}

// Clearing the bindings as well keeps values of one use out of the next: a parameter not bound
// again is NULL.
void SimDatabase::Statement::Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
}

SimDatabase::Kind SimDatabase::Statement::KindOf(int column) const {
    switch (sqlite3_column_type(s_, column)) {
        case SQLITE_INTEGER:
            return Kind::kInteger;
        case SQLITE_FLOAT:
            return Kind::kFloat;
        case SQLITE_TEXT:
            return Kind::kText;
        case SQLITE_BLOB:
            return Kind::kBlob;
        default:
            return Kind::kNull;
    }
}

int64_t SimDatabase::Statement::Integer(int column) const {
    return sqlite3_column_int64(s_, column);
}

std::string SimDatabase::Statement::Bytes(int column) const {
    // The blob is fetched before its size, since fetching may convert the value. An empty blob
    // also comes back as a null pointer, so only KindOf tells it from NULL.
    const void* data = sqlite3_column_blob(s_, column);
    const int size = sqlite3_column_bytes(s_, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
}

bool SimDatabase::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A transaction's two ends run as statements prepared once: every call that
// changes the machine runs both.
bool SimDatabase::Begin() {
    // IMMEDIATE takes the write lock now, so a clash with another writer shows here and not at a
    // later write.
    Statement* begin = Prepare("BEGIN IMMEDIATE");
    inTransaction_ = begin != nullptr && begin->Run();
    return inTransaction_;
}

bool SimDatabase::Commit() {
    Statement* commit = Prepare("COMMIT");
    if (commit != nullptr && commit->Run()) {
        inTransaction_ = false;
        return true;
    }
    Rollback();
    return false;
}

void SimDatabase::Rollback() {
    // SQLite may already have rolled back by itself after an error such as a full disk; autocommit
    // is then on again and a ROLLBACK would fail.
    if (sqlite3_get_autocommit(db_) == 0) {
        Exec("ROLLBACK");
    }
    inTransaction_ = false;
}

std::string SimDatabase::LastError() const {
    return sqlite3_errmsg(db_);
}

void SimDatabase::LimitPages(int64_t pages) {
    const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages > 0 ? pages : 0);
    if (pages <= 0) {
        Exec("PRAGMA max_page_count=4294967294");
        return;
    }
    Exec(sql.c_str());
}

int64_t SimDatabase::Pages() {
    Statement* s = Prepare("PRAGMA page_count");
    int64_t pages = 0;
    if (s != nullptr && s->Step()) {
        pages = s->Integer(0);
    }
    // Only one row was stepped to, so the statement is still active until this reset ends its
    // read.
    if (s != nullptr) {
        s->Reset();
    }
    return pages;
}

#else  // no SQLite in this build: no database

bool SimDatabase::Available() {
    return false;
}

// The constructor is private and no object is made here, so the member bodies below serve only to
// let callers compile and link.
std::unique_ptr<SimDatabase> SimDatabase::Open(const std::filesystem::path&, Mode,
                                               std::string* error) {
    *error = "this build keeps simulated machines in memory only";
    return nullptr;
}

SimDatabase::~SimDatabase() = default;
SimDatabase::Statement* SimDatabase::Prepare(const char*) {
    return nullptr;
}
SimDatabase::Statement& SimDatabase::Statement::Bind(int, int64_t) {
    return *this;
}
SimDatabase::Statement& SimDatabase::Statement::Bind(int, std::string_view) {
    return *this;
}
SimDatabase::Statement& SimDatabase::Statement::BindNull(int) {
    return *this;
}
// Done() stays false too, which reads as an error and not as an empty result.
bool SimDatabase::Statement::Step() {
    return false;
}
bool SimDatabase::Statement::Run() {
    return false;
}
void SimDatabase::Statement::Reset() {}
SimDatabase::Kind SimDatabase::Statement::KindOf(int) const {
    return Kind::kNull;
}
int64_t SimDatabase::Statement::Integer(int) const {
    return 0;
}
std::string SimDatabase::Statement::Bytes(int) const {
    return std::string();
}
bool SimDatabase::Exec(const char*) {
    return false;
}
bool SimDatabase::Begin() {
    return false;
}
bool SimDatabase::Commit() {
    return false;
}
void SimDatabase::Rollback() {}
std::string SimDatabase::LastError() const {
    return std::string();
}
void SimDatabase::LimitPages(int64_t) {}
int64_t SimDatabase::Pages() {
    return 0;
}

#endif

}  // namespace zor::sim
