// The embedded database that keeps a simulated machine: one SQLite file in
// the machine's folder (or a database in memory), reached through this thin
// wrapper so that no other file of the machine sees SQLite's own header.
//
// Builds without SQLite (the Windows build) have no database: Available()
// is false and Open fails, and a machine then lives in memory only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zor::sim {

class SimDatabase {
  public:
    enum class Mode {
        kChange,  // an existing file, read and written
        kCreate,  // a new file (none may exist yet)
        kRead,    // an existing file that no one changes while it is open (no log beside it)
        kMemory,  // a database in memory, gone with this object
    };
    // What a column of a row holds.
    enum class Kind { kInteger, kFloat, kText, kBlob, kNull };

    static bool Available();
    // The database, or null with *error (SQLite's own words).
    static std::unique_ptr<SimDatabase> Open(const std::filesystem::path& file, Mode mode,
                                             std::string* error);
    ~SimDatabase();
    SimDatabase(const SimDatabase&) = delete;
    SimDatabase& operator=(const SimDatabase&) = delete;

    // One prepared statement, kept by the database for as long as it lives.
    class Statement {
      public:
        Statement& Bind(int index, int64_t value);
        Statement& Bind(int index, std::string_view bytes);  // as a blob
        Statement& BindNull(int index);
        // True while a row is there; Done() then tells an end from an error.
        bool Step();
        bool Done() const { return done_; }
        // Runs the statement to its end and resets it: false on an error.
        bool Run();
        void Reset();
        Kind KindOf(int column) const;
        int64_t Integer(int column) const;
        std::string Bytes(int column) const;

      private:
        friend class SimDatabase;
        explicit Statement(sqlite3_stmt* s) : s_(s) {}
        sqlite3_stmt* s_;
        bool done_ = false;
    };
    // The statement of a text, prepared at its first use (null when the text
    // is no valid statement; LastError() then says why).
    Statement* Prepare(const char* sql);

    // Runs statements that return no rows.
    bool Exec(const char* sql);
    bool Begin();
    // False when the transaction could not be made durable (it is then
    // rolled back and nothing of it is kept).
    bool Commit();
    void Rollback();
    std::string LastError() const;

    // At most so many pages: a write that needs more fails as on a full
    // disk (0: no limit beyond SQLite's).
    void LimitPages(int64_t pages);
    int64_t Pages();

  private:
    explicit SimDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    std::map<const char*, std::unique_ptr<Statement>> statements_;
    bool inTransaction_ = false;
};

}  // namespace zor::sim
