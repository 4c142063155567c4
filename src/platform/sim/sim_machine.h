// A simulated Windows machine kept in a host folder.
//
// Drive letters map to subfolders of the root (C: is <root>/c), names are
// matched without regard to case and keep the spelling they were created
// with. What the host file system cannot hold (read-only attributes, the
// system's version and directories, the clock, debug output) lives in this
// object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sim/sim_netcfg_state.h"
#include "platform/text_case.h"
#include "platform/types.h"

namespace zor::sim {

class RegistryTree;
class SimDatabase;
class SimServiceDb;

using os::BYTE;
using os::DWORD;
using os::WORD;

// What GetVersionExA, RtlGetVersion and GetNativeSystemInfo report.
struct SimOs {
    // The version GetVersionExA reports.
    DWORD major = 6;
    DWORD minor = 1;
    DWORD build = 7601;
    // The true version RtlGetVersion reports where it differs from the one
    // above: Windows 8.1 and later tell a program without a compatibility
    // manifest 6.2 build 9200 (Windows 10 x64: major 6, minor 2, build 9200,
    // trueMajor 10, trueMinor 0, trueBuild 19045). trueMajor 0: the same.
    DWORD trueMajor = 0;
    DWORD trueMinor = 0;
    DWORD trueBuild = 0;
    // The product suites (VER_SUITE_ bits) both queries report.
    WORD suiteMask = 0;
    // ntdll exports RtlGetVersion.
    bool hasRtlGetVersion = true;
    DWORD platformId = os::kVerPlatformWin32Nt;
    BYTE productType = os::kVerNtWorkstation;
    WORD nativeArchitecture = os::kProcessorArchitectureAmd64;
    std::string csdVersion = "Service Pack 1";
    // kernel32 exports GetNativeSystemInfo (absent before XP).
    bool hasNativeSystemInfo = true;
    // GetVersionExA accepts the extended structure (not before NT4 SP6).
    bool extendedVersionInfo = true;
    // GetVersionExA works at all.
    bool versionQuery = true;
    // GetACP; the machine converts texts of Windows-1252 only.
    os::UINT ansiCodePage = 1252;
};

// Where a Windows path leads on the host.
struct ResolvedPath {
    DWORD error = 0;             // 0, or 2/3/123 when the path cannot be reached
    std::filesystem::path host;  // valid when error is 0
    bool exists = false;         // the last component exists
    bool isDirectory = false;
    bool trailingSeparator = false;
    bool writeProtected = false;  // on a drive mapped read-only: writes answer 19
    // The last name was looked up in its directory's index of names, found
    // current by this lookup: an entry the machine makes there in the same
    // call is added to it (SimMachine::NoteEntryMade).
    bool parentIndexed = false;
    // The size of a regular file as the lookup saw it, -1 when it did not.
    int64_t hostSize = -1;
};

// What tells one state of a host file or directory from another: its
// identity, size and change times (device and inode 0, the change time the
// modification time, where the host does not give them).
struct HostStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t changedNs = 0;
    int64_t modifiedNs = 0;
    bool isDirectory = false;
    bool isRegular = false;
    bool operator==(const HostStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               changedNs == o.changedNs && modifiedNs == o.modifiedNs &&
               isDirectory == o.isDirectory && isRegular == o.isRegular;
    }
};
// False when nothing can be seen at the path.
bool ReadHostStamp(const std::filesystem::path& host, HostStamp* stamp);

// What a lookup of one name in a directory knows already (SimMachine's own).
struct LookupHint {
    const HostStamp* dirStamp = nullptr;  // the directory's stamp, read just now
    bool exactMissing = false;            // the exact spelling is known to be absent
};

// How a machine's folder is opened.
enum class SimStorage {
    // Its database in the folder (made when the folder holds no machine
    // yet; a machine of the older text files is converted): every change is
    // written before the call that makes it returns.
    kFolder,
    // A database in memory: the folder holds the files only, and the state
    // goes with the object (the tests' throw-away machines).
    kMemory,
    // The folder read as it is (its database or its older text files) and
    // never written: changes live in memory only.
    kRead,
};

// A machine folder that cannot be read whole: what() is one line naming
// the file and the row or the line.
class SimMachineDamaged : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SimMachine {
  public:
    // Opens (or creates) a machine rooted at the host folder; C: always
    // exists. A folder whose state cannot be read whole is refused with
    // SimMachineDamaged, and nothing in it is written.
    explicit SimMachine(std::filesystem::path root, SimStorage storage = SimStorage::kFolder);
    ~SimMachine();

    const std::filesystem::path& root() const { return root_; }

    // ---- Persistence -----------------------------------------------------
    // What the host folder cannot hold by itself (the registry, the
    // services, the system, directories, clock, file times, attributes,
    // short names, files held open, deletions waiting for their last
    // handle, the network configuration's store) is kept in the database
    // <root>/machine.db (SQLite, write-ahead log): every platform call that
    // changes the machine writes its change in one transaction before it
    // returns (SimDurable*), so a killed process loses only the call it was
    // in. The clock alone is written with the next change.
    static constexpr const char* kDatabaseFile = "machine.db";
    // True when the folder holds a machine: its database, or the text files
    // of the older format (machine.ini, registry.reg, services.txt).
    static bool HoldsMachine(const std::filesystem::path& root);
    // True when the folder holds a machine of the older text format only.
    static bool HoldsTextMachine(const std::filesystem::path& root);
    // Writes everything not yet written, the clock included; false when the
    // database refused it, or refused an earlier change: once a change
    // cannot be kept, nothing more is written, so that the database holds
    // exactly the changes of the calls that succeeded.
    bool SaveState();
    // The end of a platform call that may have changed the machine: its
    // changes are committed, and answer is returned; when they cannot be
    // (a full disk, an I/O error) failure is returned instead of a success
    // (failure 0: the call's answer stands, the change is written later).
    DWORD Committed(DWORD answer, DWORD failure);
    // Calls inside a call commit with the outermost one.
    void EnterCall() { ++callDepth_; }
    void LeaveCall() { --callDepth_; }
    // True when a change waits to be written.
    bool HasPendingChanges() const;
    // True when the changes made so far are kept, or will be with the call
    // this one is inside.
    bool Kept() const { return callDepth_ > 0 || !HasPendingChanges(); }
    // The database's last complaint, for a message.
    const std::string& StoreError() const { return storeError_; }
    // Tests: the database may grow by at most so many pages more (a full
    // disk); -1 lifts the limit. False when the machine has no database.
    bool LimitStoreGrowth(int64_t pages);
    // Tests: the next so many commits are kept, every later one fails as an
    // I/O error fails it (-1: none fails).
    void FailCommitsAfter(long commits) { commitsBeforeFailure_ = commits; }
    // A test's view of what the database keeps, one line a row ("key",
    // "value", "service", "file", "hold", "delete-pending", "net-component",
    // "inf-source", "state" lines; the clock left out, as it is written with
    // the next change only): equal for two machines that keep the same.
    std::string DumpState();
    // The preset name the machine was made as (kept with it; empty: none).
    std::string systemName;

    // ---- Drives beyond C: ------------------------------------------------
    // Points a letter at a host folder outside the machine, read-only (a
    // setup disc), for as long as this object lives; the mapping is never
    // saved. False when the letter names a drive already.
    bool MapReadOnlyDrive(char letter, const std::filesystem::path& hostFolder);
    // The first letter from D: that names no drive, or 0.
    char FirstFreeDriveLetter() const;

    SimOs os;
    std::string windowsDirectory = "C:\\Windows";
    std::string systemDirectory = "C:\\Windows\\system32";
    std::string currentDirectory = "C:\\";

    // ---- Paths and files -------------------------------------------------
    // Absolute form of a Windows path: separators unified, relative paths
    // taken from the current directory, "." and ".." folded.
    std::string FullPath(std::string_view winPath) const;
    ResolvedPath Resolve(std::string_view winPath) const;
    // The entry name in the existing directory dir (a Resolve answer), as
    // Resolve answers the path of dir with name added.
    ResolvedPath ResolveIn(const ResolvedPath& dir, std::string_view name) const;
    // The machine has just made the entry r names (a file, a directory, a
    // move's target), r being the lookup in this same call that found
    // nothing there: the directory's index takes the name and the
    // directory's new state, instead of being read again at the next miss.
    // An index this call did not find current is left to be made again.
    void NoteEntryMade(const ResolvedPath& r);
    // True when the index of names of the host directory dir is current
    // now: asked just before the machine removes or renames an entry there,
    // so that NoteEntryGone can carry the change into the index.
    bool IndexIsCurrent(const std::filesystem::path& dir) const;
    // The machine has just removed the entry at host (a deletion, a move's
    // source), whose directory's index was current just before
    // (wasCurrent): the index drops the name and takes the directory's new
    // state. Otherwise the index is left to be made again.
    void NoteEntryGone(const std::filesystem::path& host, bool wasCurrent);
    // A move's two ends as NoteEntryGone and NoteEntryMade take them, for
    // a rename within one directory or between two; fromCurrent and
    // toCurrent are IndexIsCurrent of the two directories before the move,
    // to the lookup of the target before it.
    void NoteEntryMoved(const std::filesystem::path& from, bool fromCurrent, const ResolvedPath& to,
                        bool toCurrent);
    // Attributes beyond directory-or-file, kept per file (read-only, ...).
    DWORD ExtraAttributes(const std::filesystem::path& host) const;
    void SetExtraAttributes(const std::filesystem::path& host, DWORD attributes);
    void ForgetAttributes(const std::filesystem::path& host);

    // Everything kept per file (attributes, times, short name, handles) is
    // dropped when the file goes away.
    void ForgetFile(const std::filesystem::path& host);
    // Moves what is kept per file along with a rename.
    void MoveFileRecord(const std::filesystem::path& from, const std::filesystem::path& to);
    // A number that changes whenever the machine writes the file, sets its
    // time, moves it or removes it, from the first time it is asked for on
    // (0 until the machine changes the file after that); readers that keep
    // copies compare it, and the host file's size and time for writes from
    // outside.
    uint64_t ChangeSerial(const std::filesystem::path& host) const;

    // Last-write time (UTC). A file the machine has not written itself gets
    // the time of its first query.
    os::FileTime LastWriteTime(const std::filesystem::path& host);
    void SetLastWriteTime(const std::filesystem::path& host, const os::FileTime& time);
    bool SetLastWriteTime(std::string_view winPath, const os::FileTime& time);

    // Files held open, as a running program holds them: a handle number
    // (0 when the file does not exist or its sharing refuses the open).
    // shareMode is CreateFileA's (kFileShareRead | Write | Delete).
    int HoldOpen(std::string_view winPath, DWORD shareMode);
    void Close(int handle);
    // True when some holder refuses the sharing an opener needs.
    bool InUse(const std::filesystem::path& host, DWORD neededShare) const;
    // Resolves a file about to be opened for reading: 0 with *r filled, or
    // the path's error, 2 when nothing is there, 5 for a directory, 32 while
    // a holder refuses to share reading.
    DWORD ResolveForRead(std::string_view winPath, ResolvedPath* r) const;
    // True when the path names an existing file with a trailing separator
    // ("f.txt\\"): no valid name for opening it (the system answers 123).
    bool NamesFileWithSeparator(std::string_view winPath) const;
    // The same, with resolved the answer of Resolve(winPath).
    bool NamesFileWithSeparator(std::string_view winPath, const ResolvedPath& resolved) const;
    // True when the file is held open at all (every holder reads it, so an
    // opener that does not share reading is refused). A running program's
    // file is not: the system keeps no handle of it open, only its mapping,
    // which refuses writers and the deletion alone.
    bool IsHeld(const std::filesystem::path& host) const;
    // A program file mapped as the system maps a running program's (a
    // service's program, a loaded module): it can be read and renamed, not
    // written (32), and its deletion is refused (5). owner names the holder
    // for ReleaseImages; kept: saved with the machine (a service runs on
    // between commands, a module goes with its process). A handle number, 0
    // when nothing is there.
    int HoldImage(std::string_view winPath, std::string owner, bool kept);
    void ReleaseImages(std::string_view owner);
    bool HoldsImage(std::string_view owner) const;
    // True when a running program's file is mapped from the file.
    bool IsImage(const std::filesystem::path& host) const;
    // A held file that was deleted keeps its name until its last handle
    // closes (then it goes away), as the system does.
    void MarkDeletePending(const std::filesystem::path& host);
    // Closes every handle (a restart), completing the pending deletions.
    void CloseAll();

    // The 8.3 name of a directory entry: the name itself when it is a valid
    // short name, otherwise one made in the Windows style (first letters,
    // "~N", extension) and kept for the entry.
    std::string ShortName(const std::filesystem::path& host);

    // Operations recorded for the next start, kept where the system keeps
    // them: the REG_MULTI_SZ value PendingFileRenameOperations of
    // HKLM\System\CurrentControlSet\Control\Session Manager, pairs of
    // source and target ("" for a deletion, "!" in front when an existing
    // target is replaced). An empty list removes the value. Reading stops at
    // an empty source, as the start-time processing does.
    std::vector<std::string> PendingFileRenames();
    // 0 or the registry's error.
    DWORD SetPendingFileRenames(const std::vector<std::string>& operations);
    // Adds one pair at the end of the value as the system's MoveFileExA
    // does, keeping the value's bytes as they stand: 0, or the registry's
    // error (13 when the value is not a REG_MULTI_SZ).
    DWORD AppendPendingFileRename(const std::string& source, const std::string& target);

    // A simulated restart: every handle is closed, then the start-time work
    // runs as the system's family does it: on the 9x family the "rename"
    // section of WININIT.INI in the Windows directory (then renamed
    // WININIT.BAK), on the NT family the pending file operations in their
    // order (a failed one is dropped).
    void Restart();

    // Minutes added to UTC to give local time.
    int64_t utcOffsetMinutes = 0;
    os::FileTime NowUtc() const;

    // Conveniences for tests and the front end (Windows paths).
    bool MakeDirectories(std::string_view winPath);
    bool WriteFile(std::string_view winPath, std::string_view bytes);
    // The same: 0, or the path's error or the host's (112 for a full disk,
    // 1117 for a failing device), nothing left under the name then.
    DWORD StoreFile(std::string_view winPath, std::string_view bytes);
    std::optional<std::string> ReadFile(std::string_view winPath) const;
    bool SetReadOnly(std::string_view winPath, bool readOnly);

    // ---- A copy stopped partway -------------------------------------------
    // The next CopyFileA stops as a process killed while it writes: its
    // target, made new (normal attributes, last written now), receives none,
    // half or all of the source's bytes, then stop is called, which ends the
    // process (a crash test's child). Should stop return, the copy answers
    // 112 as a short write does and its target is removed.
    enum class CopyCut { kBeforeFirstByte, kMiddle, kLastByte };
    void CutNextCopy(CopyCut where, std::function<void()> stop) {
        copyCut_ = where;
        copyCutStop_ = std::move(stop);
    }
    bool CopyCutArmed() const { return static_cast<bool>(copyCutStop_); }
    // For CopyFileA once it has checked its paths: the armed cut carried
    // out (and disarmed).
    DWORD CutCopy(const std::filesystem::path& from, const ResolvedPath& to);

    // ---- Clock -----------------------------------------------------------
    void SetLocalTime(const os::SystemTime& time);
    os::SystemTime LocalTime() const;
    // Calendar fields of a count of milliseconds since 1601-01-01.
    static os::SystemTime CalendarFromMs(int64_t msSince1601);
    void Advance(uint64_t milliseconds);
    DWORD TickCount() const { return static_cast<DWORD>(Ticks()); }
    // Milliseconds since the machine's start, without the 32-bit wrap.
    uint64_t Ticks() const;
    // From now on the clock also runs with the host's while this object
    // lives (a command working on the machine): every reading first adds
    // the host's time elapsed since the one before; a sleep still advances
    // it at once. Until then it moves only by sleeps (the tests' fixed
    // clock). It never runs between two openings of the machine.
    void RunWithHostClock();

    // ---- Registry ----------------------------------------------------------
    // The machine's registry, kept in <root>/registry.reg as REGEDIT4 text
    // (read when first used, written whole after every change).
    RegistryTree& registry();

    // ---- Service control manager ------------------------------------------
    // The machine's service database (sim_service_db.h), read from
    // <root>/services.txt when first used.
    SimServiceDb& services();

    // ---- Debug output ----------------------------------------------------
    std::vector<std::string> debugOutput;      // OutputDebugStringA texts
    std::vector<std::u16string> debugOutputW;  // OutputDebugStringW texts

    // ---- Network configuration -------------------------------------------
    SimNetConfig netConfig;

  private:
    // The older text files, read whole or refused (SimMachineDamaged).
    void LoadText();
    // The database's rows, read whole or refused.
    void LoadDatabase();
    // A new database holding the machine as it stands, made beside and
    // renamed into place, then opened for changes.
    void CreateDatabase();
    void OpenForChanges();
    // The tables of a new database and every row of the machine (false
    // with the database's complaint).
    bool CreateTables();
    // One value of the state's table: false when the name is none of it
    // or the value is of the wrong kind or out of range.
    bool ApplyStateValue(const std::string& name, bool isText, int64_t number,
                         const std::string& text);
    // What waited was written: the written copies are the machine's now.
    void MarkWritten();
    // Writes what waits (in one transaction); false when it was refused.
    bool Flush(bool everything);
    bool WriteState(bool everything);
    bool WriteFiles(bool everything);
    bool WriteSmallTables(bool everything);
    void NoteFileChanged(const std::string& key);
    std::unique_ptr<SimDatabase> db_;
    SimStorage storage_;
    int callDepth_ = 0;
    std::string storeError_;
    long commitsBeforeFailure_ = -1;
    bool storeFailed_ = false;               // a change could not be kept: nothing more is written
    std::vector<std::string> changedFiles_;  // lower-cased host paths inside the folder
    // What the database holds of the small state, as last written.
    std::vector<std::pair<std::string, std::string>> writtenState_;
    struct WrittenTables;
    std::unique_ptr<WrittenTables> written_;
    CopyCut copyCut_ = CopyCut::kBeforeFirstByte;
    std::function<void()> copyCutStop_;
    // The start-time work of a restart on the files (Restart).
    void RestartFiles();
    // The host folder of a drive letter, empty when the letter names none.
    std::filesystem::path DriveFolder(char letter, bool* writeProtected) const;
    // The host folder a drive letter would have, whether it exists or not.
    std::string DriveHost(char letter, bool* writeProtected) const;
    // The host's time of a file on a read-only drive; nothing elsewhere.
    std::optional<os::FileTime> ReadOnlyDriveTime(const std::filesystem::path& host) const;

    std::filesystem::path root_;
    std::map<char, std::filesystem::path> readOnlyDrives_;  // by lower-case letter
    // Adds the host's time elapsed since the last reading (RunWithHostClock).
    void CatchUpWithHost() const;
    mutable int64_t localMs_;  // local time, milliseconds since 1601-01-01
    mutable uint64_t ticks_ = 0;
    bool withHostClock_ = false;
    mutable int64_t hostMarkNs_ = 0;  // the host's steady time already added
    std::shared_ptr<RegistryTree> registry_;
    std::shared_ptr<SimServiceDb> services_;

    // What is kept per file beyond its bytes, one record per file, kept
    // per directory so that a record's key is the file's name alone.
    struct FileRecord {
        os::FileTime writeTime{};  // when hasWriteTime
        DWORD attributes = 0;      // beyond directory-or-file
        bool hasWriteTime = false;
        bool Empty() const { return attributes == 0 && !hasWriteTime; }
    };
    // A name's hash, cheap enough that the table keeps none per entry.
    struct NameHash {
        size_t operator()(const std::string& name) const noexcept;
    };
    using DirectoryRecords = std::unordered_map<std::string, FileRecord, NameHash>;  // lower-cased
    // By the directory's lower-cased host path: relative to the machine's
    // folder in records_, whole in outsideRecords_ (read-only drives).
    std::map<std::string, DirectoryRecords, std::less<>> records_;
    std::map<std::string, DirectoryRecords, std::less<>> outsideRecords_;
    mutable std::string rootKey_;  // the lower-cased folder with a separator, once known
    const std::string& RootKey() const;
    // The record of a lower-cased host path: null, or made when missing.
    const FileRecord* FindRecord(std::string_view key) const;
    FileRecord* FindRecord(std::string_view key) {
        return const_cast<FileRecord*>(static_cast<const SimMachine*>(this)->FindRecord(key));
    }
    FileRecord& RecordOf(std::string_view key);
    // Drops a record that no longer holds anything.
    void DropIfEmpty(std::string_view key);
    // Change serials, kept from the first time a reader asks for a file's
    // (by lower-cased host path): the files some reader keeps a copy of.
    mutable std::map<std::string, uint64_t, std::less<>> changes_;
    uint64_t lastChange_ = 0;
    void NoteChange(std::string_view key);
    // Carries the records of everything below the folder from (a
    // lower-cased host path) to the folder to, after a rename.
    void MoveRecordsBelow(const std::string& from, const std::string& to);
    std::map<std::string, std::string> shortNames_;  // by lower-cased host path
    // Whether an entry below the folder has a short name handed out, so a
    // missing name must be looked for among them.
    bool ShortNamesBelow(const std::filesystem::path& dir) const;
    struct Holder {
        std::string key;  // lower-cased host path
        DWORD shareMode;
        bool image = false;  // a running program's file (HoldImage)
        bool kept = true;    // saved with the machine
        std::string owner;   // who releases an image; empty for a handle
        bool operator==(const Holder& o) const {
            return key == o.key && shareMode == o.shareMode && image == o.image && kept == o.kept &&
                   owner == o.owner;
        }
    };
    // The bit of a saved holder's share mode that marks an image.
    static constexpr DWORD kImageHold = 0x80000000u;
    // Holders follow their file (or a folder above it) to its new name.
    void MoveHoldersBelow(const std::string& from, const std::string& to);
    std::map<int, Holder> holders_;
    std::map<std::string, std::filesystem::path> deletePending_;  // by lower-cased host path
    void FinishDelete(const std::string& key);
    int nextHandle_ = 1;

    // The names of a directory by their lower-cased spelling, kept while
    // the directory's identity and change times stay (every entry made,
    // removed or renamed changes them).
    struct DirectoryIndex {
        HostStamp stamp;
        std::unordered_map<std::string, std::string> names;
        // Two entries of one spelling were found (made from outside): a
        // name taken away may leave the other, so the index is made again.
        bool twoSpellings = false;
        uint64_t lastUsed = 0;  // the lookup count at its last use
    };
    // The index of dir, when it is kept: the name gone taken out and the
    // name made put in (either may be empty), then the directory's new
    // state read. An index that cannot follow is dropped.
    void CarryIntoIndex(const std::filesystem::path& dir, const std::string& gone,
                        const std::string& made);
    static constexpr size_t kIndexedDirectories = 64;
    mutable std::map<std::string, DirectoryIndex> directoryIndexes_;  // by host path
    mutable uint64_t indexLookups_ = 0;  // the least recently used index goes first
    // The directory's index, made again when it changed; null when it
    // cannot be read. known: the directory's stamp, read just now.
    const DirectoryIndex* IndexOf(const std::filesystem::path& dir,
                                  const HostStamp* known = nullptr) const;
    // The entry of dir named name (letter case ignored, or by a short name
    // given out), with its type in *type; *indexed tells whether the
    // directory's index was found current.
    std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir,
                                                   std::string_view name,
                                                   std::filesystem::file_type* type,
                                                   const LookupHint& hint = {},
                                                   bool* indexed = nullptr) const;
    // The last step of a lookup: name in the directory dir, into *r.
    void LookUpLast(const std::filesystem::path& dir, std::string_view name, const LookupHint& hint,
                    ResolvedPath* r) const;
};

}  // namespace zor::sim
