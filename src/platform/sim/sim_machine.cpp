/*
 * Maps Windows paths onto host folders and keeps the simulated machine's files and clock. FullPath
 * normalizes the text of a path, and Resolve then finds the host entry, trying the exact spelling
 * before other letter cases and short names. Lookups by another spelling go through cached
 * directory indexes, each good only while its stamp equals the directory's; code that changes a
 * directory reports it through the Note methods so that the index can follow. The clock is a count
 * of milliseconds since 1601 beside a tick count, both moved on by the host's steady clock when
 * that is switched on.
 */
#include "platform/sim/sim_machine.h"

#include "platform/sim/sim_host_io.h"
#include "platform/sim/sim_text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zor::sim {

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// How a host path stands: there (symbolic links within it followed), missing
// (the host answers "no such entry"), or unreachable for another reason.
enum class HostEntry { kPresent, kMissing, kOther };

// One look at a host path; *isDir as FindEntry types an entry, a final
// symbolic link followed; *size the size of a regular file, else -1.
HostEntry LookHost(const std::string& host, bool* isDir, int64_t* size) {
    *size = -1;
#ifndef _WIN32
    // lstat looks at the link itself, so a link whose target is gone is still a present entry, as
    // it is for FindEntry.
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) {
        return errno == ENOENT ? HostEntry::kMissing : HostEntry::kOther;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        *isDir = ::stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    } else {
        *isDir = S_ISDIR(st.st_mode);
        // Only a regular file reached without a final link gets a size; a link keeps -1.
        if (S_ISREG(st.st_mode)) {
            *size = static_cast<int64_t>(st.st_size);
        }
    }
    return HostEntry::kPresent;
#else
    std::error_code ec;
    const fs::path path(host);
    const fs::file_status st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        return HostEntry::kMissing;
    }
    if (ec) {
        return HostEntry::kOther;
    }
    std::error_code e;
    *isDir = (st.type() == fs::file_type::symlink ? fs::status(path, e).type() : st.type()) ==
             fs::file_type::directory;
    return HostEntry::kPresent;
#endif
}

// The host path of the first count names below a drive's folder, joined as
// std::filesystem::path joins them.
std::string JoinHost(const std::string& drive, const std::vector<std::string_view>& parts,
                     size_t count) {
    std::string host;
    size_t length = drive.size();
    for (size_t i = 0; i < count; ++i) {
        length += parts[i].size() + 1;
    }
    host.reserve(length);
    host = drive;
    const char separator = static_cast<char>(fs::path::preferred_separator);
    for (size_t i = 0; i < count; ++i) {
        // No second separator is added when the drive's folder already ends in one.
        if (host.empty() || (host.back() != separator && host.back() != '/')) {
            host += separator;
        }
        host += parts[i];
    }
    return host;
}

bool HasInvalidCharacter(std::string_view name) {
    for (char c : name) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // count as control characters.
        if (c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*' ||
            (static_cast<unsigned char>(c) < 32)) {
            return true;
        }
    }
    return false;
}

// Days from 1601-01-01 to a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // For 1970-01-01 the year is 1969, so era is 4 and yoe 369. Then doy is 306 and doe 135080,
    // and 4 * 146097 + 135080 - 719468 is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}
// 369 years of 365 days are 134685, and the 89 leap days among them make 134774.
constexpr int64_t kDays1601To1970 = 134774;

// The inverse of DaysFromCivil, through the same eras of 400 years. Day 0 gives era 4, yoe 369,
// doy 306 and mp 10, which is 1970-01-01 again.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

// Works on the text alone and never asks the host. With the current directory on C:,
// "/a/../b/./c." becomes "C:\b\c".
std::string SimMachine::FullPath(std::string_view winPath) const {
    std::string path(winPath);
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    std::string prefix;  // "X:"
    std::string rest;
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
        prefix = path.substr(0, 2);
        rest = path.substr(2);
        if (rest.empty() || rest[0] != '\\') {
            // Drive-relative: taken from the root of that drive.
            rest = "\\" + rest;
        }
    } else if (!path.empty() && path[0] == '\\') {
        // Rooted and relative paths take the drive from currentDirectory, which must therefore
        // start with a drive letter and a colon.
        prefix = currentDirectory.substr(0, 2);
        rest = path;
    } else {
        std::string base = currentDirectory;
        if (base.empty() || base.back() != '\\') {
            base += '\\';
        }
        prefix = base.substr(0, 2);
        rest = base.substr(2) + path;
    }
    prefix[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prefix[0])));
    // Noted before the split, which drops the empty part behind a final separator. A lone root
    // does not count as trailing.
    bool trailing = rest.size() > 1 && rest.back() == '\\';
    std::vector<std::string> parts;
    // end is clamped to the length so that the last name, which no separator follows, is handled
    // too; at then passes the length and ends the loop.
    for (size_t at = 0, end = 0; at <= rest.size(); at = end + 1) {
        end = std::min(rest.find('\\', at), rest.size());
        std::string part = rest.substr(at, end - at);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // ".." at the root has nothing to remove and stays at the root.
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        // A name ending in a single period loses it ("d.\f" is "d\f").
        if (part.size() > 1 && part.back() == '.' && part[part.size() - 2] != '.') {
            part.pop_back();
        }
        parts.push_back(part);
    }
    // The last name of a path that does not end in a separator loses all
    // its trailing periods and blanks; one made only of them leaves the
    // separator before it.
    if (!trailing && !parts.empty()) {
        std::string& last = parts.back();
        while (!last.empty() && (last.back() == '.' || last.back() == ' ')) {
            last.pop_back();
        }
        if (last.empty()) {
            parts.pop_back();
            // "C:\d\..." becomes "C:\d\", but "C:\..." is just "C:\", because the root brings its
            // own separator.
            trailing = !parts.empty();
        }
    }
    std::string full = prefix + "\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        full += parts[i];
        if (i + 1 < parts.size() || trailing) {
            full += '\\';
        }
    }
    return full;
}

// Tries the cheapest lookup first: the whole path as spelled, then its parent as spelled with only
// the last name searched, then a walk name by name. A missing last name is no error: exists is
// false and host is where the entry would be created.
ResolvedPath SimMachine::Resolve(std::string_view winPath) const {
    ResolvedPath r;
    if (winPath.empty()) {
        r.error = os::kErrorPathNotFound;
        return r;
    }
    // Tested on the raw text, because FullPath would drop the empty part between the separators
    // and yield a path on the current drive.
    if (winPath.size() >= 2 && IsSeparator(winPath[0]) && IsSeparator(winPath[1])) {
        r.error = os::kErrorBadNetPath;  // no network shares on this machine
        return r;
    }
    // The names in the host's form from here on (separators stay as they are).
    const std::string full = AnsiNameToHost(FullPath(winPath));
    // The root "C:\" has three characters and always ends in a separator, so only longer paths are
    // tested.
    r.trailingSeparator = full.size() > 3 && full.back() == '\\';
    std::vector<std::string_view> parts;
    parts.reserve(16);
    // Starts behind "C:\". The parts are views into full, so full has to stay unchanged for the
    // rest of the method.
    for (size_t at = 3; at < full.size();) {
        const size_t end = std::min(full.find('\\', at), full.size());
        if (end > at) {
            parts.push_back(std::string_view(full).substr(at, end - at));
        }
        at = end + 1;
    }
    // The drive's folder is looked at only when no path below it was found.
    const std::string driveHost = DriveHost(full[0], &r.writeProtected);
    auto driveMissing = [&driveHost, &r] {
        std::error_code ec;
        // A write-protected drive counts as present without a look at its folder.
        if (r.writeProtected || fs::is_directory(fs::path(driveHost), ec)) {
            return false;
        }
        r.error = os::kErrorFileNotFound;  // an unmapped drive letter
        return true;
    };
    if (parts.empty()) {
        if (driveMissing()) {
            return r;
        }
        r.host = driveHost;
        r.exists = true;
        r.isDirectory = true;
        return r;
    }
    bool valid = true;
    for (const std::string_view part : parts) {
        valid = valid && !HasInvalidCharacter(part);
    }
    if (valid) {
        // The path as spelled: when the host has it, every name of it is
        // there in that spelling, which is what the walk below finds first
        // at every step.
        const std::string whole = JoinHost(driveHost, parts, parts.size());
        bool isDir = false;
        int64_t size = -1;
        const HostEntry entry = LookHost(whole, &isDir, &size);
        if (entry == HostEntry::kPresent) {
            if (!isDir && r.trailingSeparator) {
                r.error = os::kErrorPathNotFound;  // "file\" names no directory
                return r;
            }
            r.host = whole;
            r.exists = true;
            r.isDirectory = isDir;
            // The size comes free with this look; the routes through LookUpLast do not set it.
            r.hostSize = size;
            return r;
        }
        // Its directory as spelled: only the last name needs looking up.
        if (entry == HostEntry::kMissing) {
            LookupHint hint;
            // The look at the whole path has just shown this spelling missing, so FindEntry need
            // not ask the host again.
            hint.exactMissing = true;
            if (parts.size() == 1) {
                if (!driveMissing()) {
                    LookUpLast(fs::path(driveHost), parts.back(), hint, &r);
                }
                return r;
            }
            const std::string parent = JoinHost(driveHost, parts, parts.size() - 1);
            HostStamp stamp;
            // Holds only when the parent exists in exactly this spelling. The stamp just read is
            // passed on, which spares IndexOf a second reading; otherwise the walk below decides.
            if (ReadHostStamp(parent, &stamp) && stamp.isDirectory) {
                hint.dirStamp = &stamp;
                LookUpLast(fs::path(parent), parts.back(), hint, &r);
                return r;
            }
        }
    }
    // Name by name from the drive's root: other spellings, short names,
    // and every error answer.
    if (driveMissing()) {
        return r;
    }
    fs::path current = driveHost;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (HasInvalidCharacter(parts[i])) {
            r.error = os::kErrorInvalidName;
            return r;
        }
        fs::file_type type = fs::file_type::none;
        auto found = FindEntry(current, parts[i], &type);
        // A name in the middle that is missing or is a file makes the path not found, unlike a
        // missing last name.
        if (!found || type != fs::file_type::directory) {
            r.error = os::kErrorPathNotFound;
            return r;
        }
        current = *found;
    }
    if (HasInvalidCharacter(parts.back())) {
        r.error = os::kErrorInvalidName;
        return r;
    }
    LookUpLast(current, parts.back(), {}, &r);
    return r;
}

// Looks one name up in a directory already resolved, without going through its path again. The
// name skips FullPath, so periods and trailing blanks are not normalized, and it must be a single
// name without separators.
ResolvedPath SimMachine::ResolveIn(const ResolvedPath& dir, std::string_view name) const {
    ResolvedPath r;
    r.writeProtected = dir.writeProtected;
    if (HasInvalidCharacter(name)) {
        r.error = os::kErrorInvalidName;
        return r;
    }
    LookUpLast(dir.host, AnsiNameToHost(name), {}, &r);
    return r;
}

void SimMachine::LookUpLast(const fs::path& dir, std::string_view name, const LookupHint& hint,
                            ResolvedPath* r) const {
    fs::file_type type = fs::file_type::none;
    bool indexed = false;
    auto found = FindEntry(dir, name, &type, hint, &indexed);
    if (!found) {
        // The error is left alone and host takes the requested spelling, ready for a create.
        // parentIndexed records that an index confirmed the name's absence, which NoteEntryMade
        // relies on.
        r->host = dir / name;
        r->exists = false;
        r->parentIndexed = indexed;
        return;
    }
    const bool isDir = type == fs::file_type::directory;
    if (!isDir && r->trailingSeparator) {
        r->error = os::kErrorPathNotFound;  // "file\" names no directory
        return;
    }
    // The host path carries the spelling found on the host, which may differ from the one asked
    // for.
    r->host = *found;
    r->exists = true;
    r->isDirectory = isDir;
}

// Call it after the entry is made, with the result resolved before that. An entry that already
// existed adds no name, so nothing changes then.
void SimMachine::NoteEntryMade(const ResolvedPath& r) {
    if (r.error != 0 || r.exists || !r.parentIndexed) {
        return;
    }
    const fs::path dir = r.host.parent_path();
    auto found = directoryIndexes_.find(dir.string());
    if (found == directoryIndexes_.end()) {
        return;
    }
    HostStamp stamp;
    if (!ReadHostStamp(dir, &stamp) || !stamp.isDirectory) {
        directoryIndexes_.erase(found);
        return;
    }
    // The lookup found no entry of this name in any spelling.
    const std::string name = r.host.filename().string();
    found->second.names.emplace(FoldHostName(name), name);
    // Making the entry changed the directory; without the new stamp the next lookup would read the
    // whole directory again.
    found->second.stamp = stamp;
}

// Ask this before changing the directory: the change alters the stamp, and the answer is what
// NoteEntryGone and NoteEntryMoved need.
bool SimMachine::IndexIsCurrent(const fs::path& dir) const {
    auto found = directoryIndexes_.find(dir.string());
    if (found == directoryIndexes_.end()) {
        return false;
    }
    HostStamp stamp;
    return ReadHostStamp(dir, &stamp) && found->second.stamp == stamp;
}

void SimMachine::NoteEntryGone(const fs::path& host, bool wasCurrent) {
    const fs::path dir = host.parent_path();
    if (!wasCurrent) {
        // An index that was already stale may lack other changes too, so it is dropped and built
        // again at the next lookup.
        directoryIndexes_.erase(dir.string());
        return;
    }
    CarryIntoIndex(dir, host.filename().string(), std::string());
}

void SimMachine::NoteEntryMoved(const fs::path& from, bool fromCurrent, const ResolvedPath& to,
                                bool toCurrent) {
    const fs::path fromDir = from.parent_path();
    const fs::path toDir = to.host.parent_path();
    // A replaced target keeps its entry and its spelling: only a new name
    // is added.
    const std::string made = to.exists ? std::string() : to.host.filename().string();
    if (to.exists && fromDir == toDir &&
        FoldHostName(from.filename().string()) == FoldHostName(to.host.filename().string())) {
        // A move onto itself (another letter case, a short name) leaves the
        // entry where it is.
        if (fromCurrent && from == to.host) {
            // With no name gone and none made, only the stamp is refreshed.
            CarryIntoIndex(fromDir, std::string(), std::string());
        } else {
            directoryIndexes_.erase(fromDir.string());
        }
        return;
    }
    if (fromDir == toDir) {
        if (fromCurrent) {
            // Within one directory both names must change before the stamp is taken over, hence
            // the single call.
            CarryIntoIndex(fromDir, from.filename().string(), made);
        } else {
            directoryIndexes_.erase(fromDir.string());
        }
        return;
    }
    // Across directories each side is settled by its own flag, so one index can be kept while the
    // other is dropped.
    NoteEntryGone(from, fromCurrent);
    if (toCurrent) {
        CarryIntoIndex(toDir, std::string(), made);
    } else {
        directoryIndexes_.erase(toDir.string());
    }
}

void SimMachine::CarryIntoIndex(const fs::path& dir, const std::string& gone,
                                const std::string& made) {
    auto found = directoryIndexes_.find(dir.string());
    if (found == directoryIndexes_.end()) {
        return;
    }
    DirectoryIndex& index = found->second;
    HostStamp stamp;
    // When two entries fold to the same name the index holds only the first. Removing that one
    // would hide the other, so such an index is never patched.
    bool follows = !index.twoSpellings && ReadHostStamp(dir, &stamp) && stamp.isDirectory;
    if (follows && !gone.empty()) {
        auto it = index.names.find(FoldHostName(gone));
        // The stored spelling must be exactly the one that went; otherwise the index describes
        // another entry.
        follows = it != index.names.end() && it->second == gone;
        if (follows) {
            index.names.erase(it);
        }
    }
    if (follows && !made.empty()) {
        // The lookup before the change found no entry of this name.
        follows = index.names.emplace(FoldHostName(made), made).second;
    }
    // The names may be half changed by now, which does no harm because the whole index goes.
    if (!follows) {
        directoryIndexes_.erase(found);
        return;
    }
    index.stamp = stamp;
}

std::optional<fs::path> SimMachine::FindEntry(const fs::path& dir, std::string_view name,
                                              fs::file_type* type, const LookupHint& hint,
                                              bool* indexed) const {
    std::error_code ec;
    // What the entry is, a symbolic link followed.
    auto typeOf = [type](const fs::path& entry, fs::file_status known) {
        std::error_code e;
        *type = known.type() == fs::file_type::symlink ? fs::status(entry, e).type() : known.type();
    };
    // The exact spelling comes before all others, so on a host that tells letter cases apart "a"
    // finds "a" even beside "A".
    if (!hint.exactMissing) {
        fs::path exact = dir / std::string(name);
        const fs::file_status st = fs::symlink_status(exact, ec);
        if (st.type() != fs::file_type::not_found && !ec) {
            typeOf(exact, st);
            return exact;
        }
    }
    // Another spelling of the name: looked up in the directory's index of
    // names, made again whenever the directory changed.
    if (const DirectoryIndex* index = IndexOf(dir, hint.dirStamp)) {
        if (indexed != nullptr) {
            *indexed = true;
        }
        auto it = index->names.find(FoldHostName(name));
        if (it != index->names.end()) {
            const fs::path entry = dir / it->second;
            typeOf(entry, fs::symlink_status(entry, ec));
            return entry;
        }
    } else {
        // Without an index, because the directory could not be stamped or listed, the entries are
        // compared one by one under the same folding.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (FoldHostName(it->path().filename().string()) == FoldHostName(name)) {
                typeOf(it->path(), fs::symlink_status(it->path(), ec));
                return it->path();
            }
        }
    }
    // A short name handed out earlier for an entry of this directory.
    if (ShortNamesBelow(dir)) {
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            auto known = shortNames_.find(ToLower(it->path().string()));
            if (known != shortNames_.end() && EqualsNoCase(known->second, name)) {
                typeOf(it->path(), fs::symlink_status(it->path(), ec));
                return it->path();
            }
        }
    }
    return std::nullopt;
}

bool SimMachine::ShortNamesBelow(const fs::path& dir) const {
    // The names are kept by lower-cased host path, so those of the entries
    // below dir follow the folder's own path and its separator.
    std::string prefix = ToLower((dir / "x").string());
    // Removing the "x" leaves the path with its separator, so "/m/ab" does not match names below
    // "/m/abc".
    prefix.pop_back();
    // lower_bound gives the first key not below the prefix. Keys that start with the prefix sort
    // from there on, so testing this one key is enough.
    const auto it = shortNames_.lower_bound(prefix);
    return it != shortNames_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

const SimMachine::DirectoryIndex* SimMachine::IndexOf(const fs::path& dir,
                                                      const HostStamp* known) const {
    HostStamp stamp;
    // The stamp is read before the names, so a change that alters it during the listing makes the
    // next comparison fail and the index is rebuilt.
    if (known != nullptr) {
        stamp = *known;
    } else if (!ReadHostStamp(dir, &stamp)) {
        return nullptr;
    }
    if (!stamp.isDirectory) {
        return nullptr;
    }
    const std::string key = dir.string();
    auto found = directoryIndexes_.find(key);
    if (found != directoryIndexes_.end() && found->second.stamp == stamp) {
        found->second.lastUsed = ++indexLookups_;
        return &found->second;
    }
    std::unordered_map<std::string, std::string> names;
    bool twoSpellings = false;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // The first entry of a spelling wins, as a walk of the directory finds it.
        const std::string n = it->path().filename().string();
        // emplace has to stand left of the ||, or names would stop being added after the first
        // clash.
        twoSpellings = !names.emplace(FoldHostName(n), n).second || twoSpellings;
    }
    // A listing cut short is not stored, as its missing names would look absent; FindEntry then
    // walks the directory itself.
    if (ec) {
        return nullptr;
    }
    if (found == directoryIndexes_.end()) {
        if (directoryIndexes_.size() >= kIndexedDirectories) {
            auto oldest = directoryIndexes_.begin();
            // When the cache is full, the index with the lowest lastUsed goes. The count rises at
            // each lookup, so the lowest is the one unused for longest.
            for (auto it = directoryIndexes_.begin(); it != directoryIndexes_.end(); ++it) {
                if (it->second.lastUsed < oldest->second.lastUsed) {
                    oldest = it;
                }
            }
            directoryIndexes_.erase(oldest);
        }
        found = directoryIndexes_.emplace(key, DirectoryIndex{}).first;
    }
    found->second.stamp = stamp;
    found->second.names = std::move(names);
    found->second.twoSpellings = twoSpellings;
    found->second.lastUsed = ++indexLookups_;
    return &found->second;
}

bool SimMachine::MakeDirectories(std::string_view winPath) {
    const std::string full = FullPath(winPath);
    std::string prefix = full.substr(0, 3);
    std::istringstream in(full.substr(3));
    std::string part;
    while (std::getline(in, part, '\\')) {
        if (part.empty()) {
            continue;
        }
        prefix += part;
        // Each longer prefix is resolved afresh: for "C:\a\b" first "C:\a", then "C:\a\b". Folders
        // already there are passed over, and those made before a failure stay.
        ResolvedPath r = Resolve(prefix);
        if (r.error != 0 || (r.exists && !r.isDirectory) || (!r.exists && r.writeProtected)) {
            return false;
        }
        if (!r.exists) {
            std::error_code ec;
            // create_directory also returns false, without an error, for a directory that already
            // exists, so one that appeared since the lookup counts as failure.
            if (!fs::create_directory(r.host, ec)) {
                return false;
            }
            NoteEntryMade(r);
        }
        prefix += '\\';
    }
    return true;
}

bool SimMachine::WriteFile(std::string_view winPath, std::string_view bytes) {
    return StoreFile(winPath, bytes) == os::kErrorSuccess;
}

DWORD SimMachine::StoreFile(std::string_view winPath, std::string_view bytes) {
    ResolvedPath r = Resolve(winPath);
    if (r.error != 0) {
        return r.error;
    }
    if (r.writeProtected) {
        return os::kErrorWriteProtect;
    }
    if (r.isDirectory) {
        return os::kErrorAccessDenied;
    }
    if (const DWORD e = WriteHostFile(r.host, bytes); e != os::kErrorSuccess) {
        if (r.exists) {
            ForgetFile(r.host);  // the cut file is gone
        }
        return e;
    }
    NoteEntryMade(r);
    // Replaces the time the host gave the file with the machine's own, so file times follow the
    // simulated clock.
    SetLastWriteTime(r.host, NowUtc());
    return os::kErrorSuccess;
}

std::optional<std::string> SimMachine::ReadFile(std::string_view winPath) const {
    ResolvedPath r = Resolve(winPath);
    if (r.error != 0 || !r.exists || r.isDirectory) {
        return std::nullopt;
    }
    std::ifstream in(r.host, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

bool SimMachine::SetReadOnly(std::string_view winPath, bool readOnly) {
    ResolvedPath r = Resolve(winPath);
    if (r.error != 0 || !r.exists || r.writeProtected) {
        return false;
    }
    // The other attributes are read back and stored again, so only the read-only bit changes.
    DWORD a = ExtraAttributes(r.host);
    a = readOnly ? (a | os::kFileAttributeReadOnly) : (a & ~os::kFileAttributeReadOnly);
    SetExtraAttributes(r.host, a);
    return true;
}

void SimMachine::SetLocalTime(const os::SystemTime& t) {
    CatchUpWithHost();  // the ticks keep what ran until now
    // Day of week is not used. 1601-01-02 00:01 is one day and one minute, so localMs_ becomes
    // 1441 * 60000 = 86460000.
    const int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDays1601To1970;
    localMs_ =
        ((days * 24 + t.wHour) * 60 + t.wMinute) * 60000 + t.wSecond * 1000 + t.wMilliseconds;
}

os::SystemTime SimMachine::LocalTime() const {
    CatchUpWithHost();
    return CalendarFromMs(localMs_);
}

namespace {

int64_t HostSteadyNs() {
    // The steady clock never runs backwards, so setting the host's wall clock does not disturb the
    // machine's time.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void SimMachine::RunWithHostClock() {
    withHostClock_ = true;
    // Counting starts at this mark; host time that passed earlier is not added.
    hostMarkNs_ = HostSteadyNs();
}

void SimMachine::CatchUpWithHost() const {
    if (!withHostClock_) {
        return;
    }
    // Whole milliseconds only; the rest waits for the next reading.
    const int64_t ms = (HostSteadyNs() - hostMarkNs_) / 1000000;
    if (ms > 0) {
        localMs_ += ms;
        ticks_ += static_cast<uint64_t>(ms);
        // The mark moves by the milliseconds counted and not to the present. After 2,700,000 ns, 2
        // ms are added and 700,000 ns stay for the next call, so frequent readings lose no time.
        hostMarkNs_ += ms * 1000000;
    }
}

uint64_t SimMachine::Ticks() const {
    CatchUpWithHost();
    return ticks_;
}

os::SystemTime SimMachine::CalendarFromMs(int64_t msSince1601) {
    // The division truncates toward zero, so the split into day and time of day holds for counts
    // from 1601 on, not for negative ones.
    int64_t days = msSince1601 / 86400000;
    int64_t ms = msSince1601 % 86400000;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days - kDays1601To1970, &y, &m, &d);
    os::SystemTime t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    // Sunday is 0 in this field, so day 0, a Monday, has to give 1.
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    t.wHour = static_cast<WORD>(ms / 3600000);
    t.wMinute = static_cast<WORD>(ms / 60000 % 60);
    t.wSecond = static_cast<WORD>(ms / 1000 % 60);
    t.wMilliseconds = static_cast<WORD>(ms % 1000);
    return t;
}

// Moves the local time and the ticks by the same amount, whereas SetLocalTime changes only the
// local time.
void SimMachine::Advance(uint64_t milliseconds) {
    CatchUpWithHost();
    localMs_ += static_cast<int64_t>(milliseconds);
    ticks_ += milliseconds;
}

}  // namespace zor::sim
