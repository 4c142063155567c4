// What the simulated machine keeps per file beyond its bytes: attributes,
// last-write times and change serials (one record per file), handles held
// open by programs, and short names.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cctype>
#include <chrono>
#include <functional>
#include <set>
#include <system_error>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "platform/pending_renames.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_text.h"

namespace zor::sim {

namespace fs = std::filesystem;

namespace {

// The cast comes first because isalnum is undefined for negative values, which a plain char can
// hold for bytes from 0x80 up. The range test then leaves only ASCII for isalnum to judge.
bool IsShortNameCharacter(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80) {
        return false;
    }
    return std::isalnum(u) ||
           std::string_view("$%'-_@~`!(){}^#&").find(c) != std::string_view::npos;
}

// A name that is its own short name: 1 to 8 characters, optionally a dot
// and 1 to 3 more, all of them valid in short names.
bool IsValidShortName(const std::string& name) {
    // Without this the two directory names would be refused below, since their part before the
    // first dot is empty.
    if (name == "." || name == "..") {
        return true;
    }
    // The split is at the first dot, so a second one lands in the extension and fails the
    // character test: "a.b.c" gives base "a" and extension "b.c", which is short enough but holds
    // a dot.
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // A dot with nothing behind it is refused, so "name." is not its own short name while "name"
    // is. Lower case passes the character test below, so "readme.txt" is accepted as it stands.
    if (base.empty() || base.size() > 8 || ext.size() > 3 ||
        (dot != std::string::npos && ext.empty())) {
        return false;
    }
    for (char c : base + ext) {
        if (!IsShortNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

// The letters a short name keeps from part of a long name: blanks and dots
// dropped, characters not allowed in short names replaced by "_", upper case.
std::string ShortLetters(const std::string& part) {
    // "My file+1" gives "MYFILE_1": the blank goes, the plus sign becomes "_". Bytes from 0x80 up
    // become one "_" each. A part made only of blanks and dots gives an empty string. The length
    // is not limited here; ShortName cuts it.
    std::string out;
    for (char c : part) {
        if (c == ' ' || c == '.') {
            continue;
        }
        out += IsShortNameCharacter(c)
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                   : '_';
    }
    return out;
}

// Both the reader and the writers below use this key under the local machine root, and the value
// name that follows it.
constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

}  // namespace

// The stamp is reset first, so after a false answer it holds only defaults and nothing of an
// earlier file.
bool ReadHostStamp(const fs::path& host, HostStamp* stamp) {
    *stamp = HostStamp{};
#ifndef _WIN32
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        return false;
    }
    stamp->device = static_cast<uint64_t>(st.st_dev);
    stamp->inode = static_cast<uint64_t>(st.st_ino);
    stamp->size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005. The
    // seconds are widened to 64 bits before the multiplication, which would overflow 32 bits. The
    // status-change time also moves when only metadata changes, so it can show a change the
    // modification time does not.
    stamp->changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->isDirectory = S_ISDIR(st.st_mode);
    stamp->isRegular = S_ISREG(st.st_mode);
#else
    // This branch has no device or inode to offer, so both keep their defaults, and the size is
    // filled for regular files only.
    std::error_code ec;
    const fs::file_status status = fs::status(host, ec);
    if (ec || !fs::exists(status)) {
        return false;
    }
    stamp->isDirectory = fs::is_directory(status);
    stamp->isRegular = fs::is_regular_file(status);
    if (stamp->isRegular) {
        stamp->size = static_cast<int64_t>(fs::file_size(host, ec));
    }
    // The count runs from the file clock's own epoch, so it is meant for comparison with other
    // stamps taken in this branch.
    stamp->modifiedNs = static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 fs::last_write_time(host, ec).time_since_epoch())
                                                 .count());
    // No separate change time is read here, so the modification time stands in and the two are
    // always equal in this branch.
    stamp->changedNs = stamp->modifiedNs;
#endif
    return true;
}

std::vector<std::string> SimMachine::PendingFileRenames() {
    std::vector<std::string> out;
    SimRegistry registry(*this);
    os::HKEY key = nullptr;
    // Opened for reading and not created: asking for the list leaves the registry as it was, and a
    // key that is not there reads as an empty list.
    if (registry.RegOpenKeyExA(os::kHkeyLocalMachine, kSessionManager, os::kKeyRead, &key) != 0) {
        return out;
    }
    DWORD type = 0, size = 0;
    std::string data;
    // The value is read in two steps, first with a null buffer for its size, then into a string of
    // that size. An empty or absent value skips the second step.
    if (registry.RegQueryValueExA(key, kPendingValue, &type, nullptr, &size) == 0 && size > 0) {
        data.assign(size, '\0');
        if (registry.RegQueryValueExA(key, kPendingValue, &type,
                                      reinterpret_cast<os::BYTE*>(&data[0]), &size) != 0) {
            data.clear();
        }
        // The second query may report fewer bytes than the first, and the surplus zeros must not
        // reach SplitPendingRenames. After a failed read the data is empty and stays so.
        data.resize(size < data.size() ? size : data.size());
    }
    registry.RegCloseKey(key);
    return os::SplitPendingRenames(data);
}

namespace {

// Runs work on the Session Manager key, created when missing and closed
// on every path: its answer, or the error of the key's opening.
DWORD WithSessionManager(SimMachine& m, const std::function<DWORD(SimRegistry&, os::HKEY)>& work) {
    // The plain SimRegistry is used, so a write made here is not committed by itself; it is kept
    // with the commit of the platform call around it or a later one.
    SimRegistry registry(m);
    os::HKEY key = nullptr;
    const DWORD e = registry.RegCreateKeyExA(os::kHkeyLocalMachine, kSessionManager,
                                             os::kKeyAllAccess, &key, nullptr);
    if (e != 0) {
        return e;
    }
    const DWORD result = work(registry, key);
    registry.RegCloseKey(key);
    return result;
}

// The length is passed explicitly because the data holds NUL bytes. Nothing is added here: the
// callers must have put in the NUL after each string and the one that closes the list.
DWORD WritePending(SimRegistry& registry, os::HKEY key, const std::string& data) {
    return registry.RegSetValueExA(key, kPendingValue, os::kRegMultiSz,
                                   reinterpret_cast<const os::BYTE*>(data.data()),
                                   static_cast<DWORD>(data.size()));
}

}  // namespace

DWORD SimMachine::SetPendingFileRenames(const std::vector<std::string>& operations) {
    return WithSessionManager(*this, [&operations](SimRegistry& registry, os::HKEY key) {
        // An empty list is stored as no value at all. Deleting a value that is not there is what
        // was wanted, so file-not-found counts as success.
        if (operations.empty()) {
            const DWORD e = registry.RegDeleteValueA(key, kPendingValue);
            return e == os::kErrorFileNotFound ? os::kErrorSuccess : e;
        }
        std::string data;
        // Each string gets its own NUL and the list one more: "a" and "b" become a, NUL, b, NUL,
        // NUL, five bytes. An empty string, which as a target stands for deletion, is written as a
        // lone NUL.
        for (const std::string& text : operations) {
            data += text;
            data += '\0';
        }
        data += '\0';
        return WritePending(registry, key, data);
    });
}

DWORD SimMachine::AppendPendingFileRename(const std::string& source, const std::string& target) {
    return WithSessionManager(*this, [&](SimRegistry& registry, os::HKEY key) {
        // The value's bytes as they stand: whatever another program
        // recorded, also behind an empty string, is kept.
        DWORD type = 0, size = 0;
        std::string data;
        // The first query fetches type and size only, so a value of the wrong type is refused
        // before anything is read or written.
        DWORD e = registry.RegQueryValueExA(key, kPendingValue, &type, nullptr, &size);
        if (e == 0 && type != os::kRegMultiSz) {
            return os::kErrorInvalidData;  // a value of another type is not added to
        }
        if (e == 0 && size > 0) {
            data.assign(size, '\0');
            e = registry.RegQueryValueExA(key, kPendingValue, &type,
                                          reinterpret_cast<os::BYTE*>(&data[0]), &size);
            data.resize(size < data.size() ? size : data.size());
        }
        // File-not-found is the ordinary first use: data is still empty and the new pair starts
        // the list. Any other error ends the call before the write, so a list that could not be
        // read is not overwritten.
        if (e != 0 && e != os::kErrorFileNotFound) {
            return e;
        }
        // The list's closing NUL goes; a last string without its own NUL
        // gets one. Then the pair and the closing NUL.
        if (data.size() >= 2 && data[data.size() - 1] == '\0' && data[data.size() - 2] == '\0') {
            // Just one NUL is taken off: a, NUL, b, NUL, NUL becomes a, NUL, b, NUL. When the last
            // target is empty, its own NUL must stay, or the next source would take the target's
            // place in the pair.
            data.pop_back();
        } else if (!data.empty() && data.back() != '\0') {
            data += '\0';
        }
        // The NULs are added as characters, since a string literal holding only a NUL would add
        // nothing. With source "x" and an empty target the bytes added are x and three NULs: the
        // end of x, the empty target and the list's end.
        data += source + '\0' + target + '\0' + '\0';
        return WritePending(registry, key, data);
    });
}

// The clock is kept in local milliseconds and has to be brought up to date before it is read. With
// an offset of 60 minutes, 60 * 60000 = 3600000 ms are taken off to reach UTC; the factor 10000
// then turns milliseconds into the 100 ns units of a file time.
os::FileTime SimMachine::NowUtc() const {
    CatchUpWithHost();
    const int64_t utcMs = localMs_ - utcOffsetMinutes * 60000;
    return os::MakeFileTime(static_cast<uint64_t>(utcMs) * 10000);
}

// ---- The records of files ---------------------------------------------------

namespace {

constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

// Where a file's record is kept: inside the machine's folder or not, the
// directory's key (relative to the folder inside it) and the name.
struct RecordPlace {
    // Both views point into the key handed to PlaceOf, so a RecordPlace may be used only as long
    // as that key lives. An empty directory means an entry directly in the machine's folder.
    bool inside = false;
    std::string_view directory;
    std::string_view name;
};

RecordPlace PlaceOf(std::string_view key, const std::string& rootKey) {
    RecordPlace place;
    // The root key ends in a separator, so a sibling whose name merely starts alike does not
    // match. With root key "/m/root/", "/m/root/dir/a" is inside, with directory "dir" and name
    // "a"; "/m/root2/a" is outside, with directory "/m/root2". The folder itself, "/m/root", also
    // counts as outside.
    place.inside = key.substr(0, rootKey.size()) == rootKey;
    if (place.inside) {
        key.remove_prefix(rootKey.size());
    }
    const size_t separator = key.rfind(kSeparator);
    if (separator == std::string_view::npos) {
        place.name = key;
    } else {
        place.directory = key.substr(0, separator);
        place.name = key.substr(separator + 1);
    }
    return place;
}

}  // namespace

// Bytes are widened as unsigned, so names with bytes from 0x80 up hash alike whether char is
// signed or not. The multiplication is meant to wrap around at 64 bits.
size_t SimMachine::NameHash::operator()(const std::string& name) const noexcept {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

const std::string& SimMachine::RootKey() const {
    // Worked out at the first use and then kept, so root_ must not change afterwards. Joining with
    // an empty path adds the trailing separator PlaceOf relies on, and lower case matches the
    // keys, which go through ToLower too.
    if (rootKey_.empty()) {
        rootKey_ = ToLower((root_ / "").string());
    }
    return rootKey_;
}

// The key must already be in lower case. The lookup has two levels, directory and then name, in
// one of two maps depending on whether the key is inside the machine's folder. Nothing is created
// on a miss, and the pointer holds only until the record is erased.
const SimMachine::FileRecord* SimMachine::FindRecord(std::string_view key) const {
    const RecordPlace place = PlaceOf(key, RootKey());
    const auto& directories = place.inside ? records_ : outsideRecords_;
    const auto directory = directories.find(place.directory);
    if (directory == directories.end()) {
        return nullptr;
    }
    const auto record = directory->second.find(std::string(place.name));
    return record == directory->second.end() ? nullptr : &record->second;
}

// Unlike FindRecord this creates the directory and the record when they are missing. The caller
// should fill the record at once; one left empty stays until DropIfEmpty is called for its key.
SimMachine::FileRecord& SimMachine::RecordOf(std::string_view key) {
    const RecordPlace place = PlaceOf(key, RootKey());
    auto& directories = place.inside ? records_ : outsideRecords_;
    auto directory = directories.find(place.directory);
    if (directory == directories.end()) {
        directory = directories.emplace(std::string(place.directory), DirectoryRecords()).first;
    }
    auto record = directory->second.try_emplace(std::string(place.name)).first;
    return record->second;
}

// Keeps the rule that neither an empty record nor a directory without records stays in the maps.
// It may erase the record, so pointers and references to it must not be used after this call.
void SimMachine::DropIfEmpty(std::string_view key) {
    const RecordPlace place = PlaceOf(key, RootKey());
    auto& directories = place.inside ? records_ : outsideRecords_;
    const auto directory = directories.find(place.directory);
    if (directory == directories.end()) {
        return;
    }
    const auto record = directory->second.find(std::string(place.name));
    if (record == directory->second.end() || !record->second.Empty()) {
        return;
    }
    directory->second.erase(record);
    if (directory->second.empty()) {
        directories.erase(directory);
    }
}

DWORD SimMachine::ExtraAttributes(const fs::path& host) const {
    const FileRecord* record = FindRecord(ToLower(host.string()));
    return record == nullptr ? 0 : record->attributes;
}

void SimMachine::SetExtraAttributes(const fs::path& host, DWORD attributes) {
    const std::string key = ToLower(host.string());
    if (attributes != 0) {
        RecordOf(key).attributes = attributes;
        return;
    }
    // No attributes are kept as no record of them.
    if (FileRecord* record = FindRecord(key); record != nullptr) {
        record->attributes = 0;
        // The record goes only if nothing else is in it; a file whose write time is known keeps
        // its record with attributes 0.
        DropIfEmpty(key);
    }
}

void SimMachine::ForgetAttributes(const fs::path& host) {
    SetExtraAttributes(host, 0);
}

// The first question fixes the answer: a file without a recorded time gets one now, and later
// calls return the same. So this query changes the machine and cannot be const.
os::FileTime SimMachine::LastWriteTime(const fs::path& host) {
    FileRecord& record = RecordOf(ToLower(host.string()));
    if (!record.hasWriteTime) {
        // A file on a read-only drive has the time the host gave it.
        const std::optional<os::FileTime> hostTime = ReadOnlyDriveTime(host);
        record.writeTime = hostTime ? *hostTime : NowUtc();
        record.hasWriteTime = true;
    }
    return record.writeTime;
}

// Setting a time counts as a change to the file, so its serial moves on. LastWriteTime, which only
// fills in a first time, leaves the serial alone.
void SimMachine::SetLastWriteTime(const fs::path& host, const os::FileTime& time) {
    const std::string key = ToLower(host.string());
    FileRecord& record = RecordOf(key);
    record.writeTime = time;
    record.hasWriteTime = true;
    NoteChange(key);
}

// Only files that someone has asked about through ChangeSerial are in the map; for others there is
// no reader to tell. The counter is shared by all files, so every change gets a new, higher
// number.
void SimMachine::NoteChange(std::string_view key) {
    if (auto it = changes_.find(key); it != changes_.end()) {
        it->second = ++lastChange_;
    }
}

// Asking enters the file in the map with 0, and from then on NoteChange tracks it. A reader keeps
// the serial beside its copy and compares later: 0 at first, and 7 if the file then changes when
// the shared counter stands at 6.
uint64_t SimMachine::ChangeSerial(const fs::path& host) const {
    const std::string key = ToLower(host.string());
    auto it = changes_.find(key);
    if (it == changes_.end()) {
        it = changes_.emplace(key, 0).first;
    }
    return it->second;
}

// The form for a Windows path: it refuses a path that does not resolve, does not exist or is write
// protected, and otherwise hands the host path to the overload above.
bool SimMachine::SetLastWriteTime(std::string_view winPath, const os::FileTime& time) {
    ResolvedPath r = Resolve(winPath);
    if (r.error != 0 || !r.exists || r.writeProtected) {
        return false;
    }
    SetLastWriteTime(r.host, time);
    return true;
}

// The record is emptied before DropIfEmpty, which would otherwise leave it in place. The serial is
// moved on and not erased, since starting again at 0 could match what a reader had noted.
void SimMachine::ForgetFile(const fs::path& host) {
    const std::string key = ToLower(host.string());
    if (FileRecord* record = FindRecord(key); record != nullptr) {
        *record = FileRecord();
        DropIfEmpty(key);
    }
    shortNames_.erase(key);
    // A reader that kept a copy sees the file changed, also when it comes back.
    NoteChange(key);
}

void SimMachine::MoveFileRecord(const fs::path& from, const fs::path& to) {
    const std::string a = ToLower(from.string());
    const std::string b = ToLower(to.string());
    // Keys are in lower case, so a rename that changes only the case gives the same key twice.
    // Going on would run ForgetFile on the file's own record and lose it.
    if (a == b) {
        // Another spelling of the same name: the file keeps its record.
        shortNames_.erase(a);
        NoteChange(a);
        return;
    }
    // Whatever stood under the target name is replaced, so its record goes first and cannot mix
    // with the one moved in.
    ForgetFile(to);
    if (FileRecord* source = FindRecord(a); source != nullptr) {
        // Copied before the source is dropped, because the pointer is dead after DropIfEmpty and
        // RecordOf may add to the same map.
        const FileRecord moved = *source;
        *source = FileRecord();
        DropIfEmpty(a);
        if (!moved.Empty()) {
            RecordOf(b) = moved;
        }
    }
    // The moved entry does not take its short name along; ShortName works out one for the new name
    // when next asked. Entries below a moved folder do keep theirs.
    shortNames_.erase(a);
    NoteChange(a);
    NoteChange(b);
    // For a folder this carries along what is kept for its contents, and the next call does the
    // same for open handles. For a plain file there is nothing below to move.
    MoveRecordsBelow(a, b);
    MoveHoldersBelow(a, b);
}

void SimMachine::MoveRecordsBelow(const std::string& from, const std::string& to) {
    // A folder's entries keep their attributes, times and short names under
    // its new name, as the system keeps them in the entries themselves.
    const std::string& rootKey = RootKey();
    // Records inside the machine's folder are kept under relative directory keys, but short names
    // and serials under full ones. So a and b serve the record maps, while from and to serve the
    // rest of this method.
    auto relative = [&rootKey](const std::string& key, bool* inside) {
        *inside = key.compare(0, rootKey.size(), rootKey) == 0;
        return *inside ? key.substr(rootKey.size()) : key;
    };
    bool fromInside = false, toInside = false;
    const std::string a = relative(from, &fromInside);
    const std::string b = relative(to, &toInside);
    auto& source = fromInside ? records_ : outsideRecords_;
    auto& target = toInside ? records_ : outsideRecords_;
    // The separator test keeps "dir2" from passing as something below "dir". The folder itself is
    // not below itself, so callers that want it test for equality too.
    auto below = [](const std::string& key, const std::string& dir) {
        return key.size() > dir.size() && key.compare(0, dir.size(), dir) == 0 &&
               key[dir.size()] == kSeparator;
    };
    // Taken out first and put in afterwards: source and target can be the same map, and a new key
    // such as "dd" for "d" would fall into the very range being walked.
    std::vector<std::pair<std::string, DirectoryRecords>> moved;
    // The map is ordered, so keys starting with a lie together from lower_bound on. A non-matching
    // key does not end the walk: "dir.old" sorts between "dir" and "dir/x", because "." comes
    // before "/".
    for (auto it = source.lower_bound(a);
         it != source.end() && it->first.compare(0, a.size(), a) == 0;) {
        if (it->first == a || below(it->first, a)) {
            // With "dir" moved to "new", "dir/sub" becomes "new/sub", and "dir" itself, which
            // holds the records of the files directly in it, becomes "new".
            moved.emplace_back(b + it->first.substr(a.size()), std::move(it->second));
            it = source.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, records] : moved) {
        target[key] = std::move(records);
    }
    std::vector<std::pair<std::string, std::string>> names;
    for (auto it = shortNames_.lower_bound(from);
         it != shortNames_.end() && it->first.compare(0, from.size(), from) == 0;) {
        if (below(it->first, from)) {
            names.emplace_back(to + it->first.substr(from.size()), it->second);
            it = shortNames_.erase(it);
        } else {
            ++it;
        }
    }
    shortNames_.insert(names.begin(), names.end());
    // A reader's copy of a file below either name is out of date.
    for (auto& [key, serial] : changes_) {
        // Files below the old name are gone from there and files below the new one have appeared,
        // so both sides get new serials.
        if (below(key, from) || below(key, to)) {
            serial = ++lastChange_;
        }
    }
}

// Answers a handle for Close, or 0 when the file cannot be held: no such file, a directory, or a
// sharing conflict. Sharing is checked in both directions, against the earlier holders' modes and
// against the mode asked for now.
int SimMachine::HoldOpen(std::string_view winPath, DWORD shareMode) {
    ResolvedPath r = Resolve(winPath);
    if (r.error != 0 || !r.exists || r.isDirectory) {
        return 0;
    }
    // The holder reads the file: every earlier holder must share reading,
    // and must have been opened sharing with a reader.
    if (InUse(r.host, os::kFileShareRead) ||
        (!(shareMode & os::kFileShareRead) && IsHeld(r.host))) {
        return 0;
    }
    const int handle = nextHandle_++;
    // Marked as no image and without an owner, so IsHeld counts this holder while ReleaseImages
    // and HoldsImage pass it by.
    holders_[handle] = Holder{ToLower(r.host.string()), shareMode, false, true, std::string()};
    return handle;
}

int SimMachine::HoldImage(std::string_view winPath, std::string owner, bool kept) {
    ResolvedPath r = Resolve(winPath);
    // The system maps a program's file after opening it for reading.
    if (r.error != 0 || !r.exists || r.isDirectory || InUse(r.host, os::kFileShareRead)) {
        return 0;
    }
    const int handle = nextHandle_++;
    // An image shares reading and deletion but not writing. While it is held, InUse answers true
    // when write sharing is needed, and this holder alone is no obstacle to a reader.
    holders_[handle] = Holder{ToLower(r.host.string()), os::kFileShareRead | os::kFileShareDelete,
                              true, kept, std::move(owner)};
    return handle;
}

void SimMachine::ReleaseImages(std::string_view owner) {
    // The handles are collected first because Close erases from holders_, which would invalidate
    // the iterator of a loop still running over it.
    std::vector<int> handles;
    for (const auto& [handle, holder] : holders_) {
        if (holder.image && holder.owner == owner) {
            handles.push_back(handle);
        }
    }
    for (int handle : handles) {
        Close(handle);
    }
}

bool SimMachine::HoldsImage(std::string_view owner) const {
    for (const auto& [handle, holder] : holders_) {
        if (holder.image && holder.owner == owner) {
            return true;
        }
    }
    return false;
}

// The counterpart of IsHeld: this one looks only at images, that one only at other holders. InUse
// and FinishDelete count both kinds.
bool SimMachine::IsImage(const fs::path& host) const {
    const std::string key = ToLower(host.string());
    for (const auto& [handle, holder] : holders_) {
        if (holder.image && holder.key == key) {
            return true;
        }
    }
    return false;
}

void SimMachine::MoveHoldersBelow(const std::string& from, const std::string& to) {
    for (auto& [handle, holder] : holders_) {
        const std::string& key = holder.key;
        if (key == from || (key.size() > from.size() && key.compare(0, from.size(), from) == 0 &&
                            key[from.size()] == kSeparator)) {
            // Only the holder's key changes, not its handle, so a program can go on using and
            // closing what it holds after a rename. The new string is complete before it is
            // assigned, so reading from key, a reference to the same string, is fine.
            holder.key = to + key.substr(from.size());
        }
    }
}

void SimMachine::Close(int handle) {
    auto it = holders_.find(handle);
    if (it == holders_.end()) {
        return;
    }
    // Copied because the erase destroys the holder. The erase must come before FinishDelete, which
    // would otherwise find this very holder and take the file as still open.
    const std::string key = it->second.key;
    holders_.erase(it);
    FinishDelete(key);
}

void SimMachine::CloseAll() {
    // All holders go first. With one left on a file awaiting deletion, FinishDelete would return
    // without removing the entry and the loop would never end.
    holders_.clear();
    while (!deletePending_.empty()) {
        FinishDelete(deletePending_.begin()->first);
    }
}

// The lower-case key is for lookup; the path is kept beside it in its own spelling, which a host
// file system that tells case apart needs for the removal.
void SimMachine::MarkDeletePending(const fs::path& host) {
    deletePending_[ToLower(host.string())] = host;
}

// Called whenever a handle goes. It does nothing unless the file was marked, and the removal waits
// until the last holder of either kind is gone.
void SimMachine::FinishDelete(const std::string& key) {
    auto pending = deletePending_.find(key);
    if (pending == deletePending_.end()) {
        return;
    }
    for (const auto& [handle, holder] : holders_) {
        if (holder.key == key) {
            return;  // still open
        }
    }
    // The path is copied before the entry is erased. CloseAll passes the entry's own key by
    // reference, so key must not be used after the erase either.
    const fs::path host = pending->second;
    deletePending_.erase(pending);
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing; the file's record, short name
    // and pending mark go in either case.
    fs::remove(host, ec);
    ForgetFile(host);
}

// Every bit of neededShare must be shared by every holder. If reading and writing are needed (1 |
// 2 = 3) and a holder shares only reading (1), then 1 & 3 is 1, not 3, and the file is in use.
bool SimMachine::InUse(const fs::path& host, DWORD neededShare) const {
    const std::string key = ToLower(host.string());
    for (const auto& [handle, holder] : holders_) {
        if (holder.key == key && (holder.shareMode & neededShare) != neededShare) {
            return true;
        }
    }
    return false;
}

bool SimMachine::NamesFileWithSeparator(std::string_view winPath) const {
    // Tested before resolving, so that an ordinary path without a trailing separator costs no
    // lookup.
    if (winPath.empty() || (winPath.back() != '\\' && winPath.back() != '/')) {
        return false;
    }
    return NamesFileWithSeparator(winPath, Resolve(winPath));
}

bool SimMachine::NamesFileWithSeparator(std::string_view winPath,
                                        const ResolvedPath& resolved) const {
    if (winPath.empty() || (winPath.back() != '\\' && winPath.back() != '/')) {
        return false;
    }
    // Written so, the name keeps its trailing blanks and periods: "d \\"
    // names "d ", not the file "d".
    if (resolved.error != os::kErrorPathNotFound) {
        // A file named as if it were a directory resolves to path-not-found; with any other
        // result, success included, the question is already settled.
        return false;
    }
    // Stops at three characters so that a drive's root such as "C:\" keeps its separator. "C:\a\\"
    // is cut to "C:\a", which is then resolved anew to see whether a file stands there.
    while (winPath.size() > 3 && (winPath.back() == '\\' || winPath.back() == '/')) {
        winPath.remove_suffix(1);
    }
    const ResolvedPath entry = Resolve(winPath);
    return entry.error == 0 && entry.exists && !entry.isDirectory;
}

DWORD SimMachine::ResolveForRead(std::string_view winPath, ResolvedPath* r) const {
    *r = Resolve(winPath);
    // Must come before the general error test, which would report the same path as path-not-found
    // instead of an invalid name. *r is filled in on every way out, also with an error.
    if (NamesFileWithSeparator(winPath, *r)) {
        return os::kErrorInvalidName;
    }
    if (r->error != 0) {
        return r->error;
    }
    if (!r->exists) {
        return os::kErrorFileNotFound;
    }
    if (r->isDirectory) {
        return os::kErrorAccessDenied;
    }
    if (InUse(r->host, os::kFileShareRead)) {
        return os::kErrorSharingViolation;
    }
    return os::kErrorSuccess;
}

bool SimMachine::IsHeld(const fs::path& host) const {
    const std::string key = ToLower(host.string());
    for (const auto& [handle, holder] : holders_) {
        if (holder.key == key && !holder.image) {
            return true;
        }
    }
    return false;
}

std::string SimMachine::ShortName(const fs::path& host) {
    const std::string name = HostNameToAnsi(host.filename().string());
    // Such a name is returned in its own spelling and not recorded, so only made-up names take
    // room in shortNames_.
    if (IsValidShortName(name)) {
        return name;
    }
    const std::string key = ToLower(host.string());
    // A name once given out stays the same, even if the directory has changed since and a lower
    // number has become free.
    if (auto it = shortNames_.find(key); it != shortNames_.end()) {
        return it->second;
    }
    // Here the last dot counts, unlike in IsValidShortName. A dot in first place starts no
    // extension: ".profile" is all base and becomes "PROFIL~1". Extensions are cut to three
    // letters, so "page.html" becomes "PAGE~1.HTM".
    const size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string base = ShortLetters(hasExt ? name.substr(0, dot) : name);
    const std::string ext = hasExt ? ShortLetters(name.substr(dot + 1)).substr(0, 3) : "";
    // The names already taken in the directory, long and short.
    std::set<std::string> taken;
    std::error_code ec;
    // Short names given to neighbours count as taken too, since they appear in no directory
    // listing of the host. Everything is compared in lower case.
    for (fs::directory_iterator it(host.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        taken.insert(ToLower(HostNameToAnsi(it->path().filename().string())));
        auto known = shortNames_.find(ToLower(it->path().string()));
        if (known != shortNames_.end()) {
            taken.insert(ToLower(known->second));
        }
    }
    std::string result;
    // The tail grows at the cost of the base, so the two never exceed eight characters: "Long file
    // name.text" gives "LONGFI~1.TEX", with number 10 "LONGF~10.TEX". The limit keeps the tail at
    // seven characters at most, so 8 - tail.size() cannot fall below 1 and wrap around.
    for (int n = 1; n < 1000000; ++n) {
        const std::string tail = "~" + std::to_string(n);
        std::string candidate = base.substr(0, 8 - tail.size()) + tail;
        if (!ext.empty()) {
            candidate += "." + ext;
        }
        if (taken.count(ToLower(candidate)) == 0) {
            result = candidate;
            break;
        }
    }
    shortNames_[key] = result;
    return result;
}

}  // namespace zor::sim
