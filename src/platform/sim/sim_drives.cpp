// Drive letters of the simulated machine: C: and any other letter whose
// folder exists under the root, and letters pointed at host folders outside
// the machine, read-only, for the life of the machine object.
#include <chrono>
#include <system_error>

#include "platform/sim/sim_host_time.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

namespace fs = std::filesystem;

namespace {

// FILETIME of 1970-01-01, in 100 ns units since 1601-01-01.
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;

// How far the file clock's epoch lies from the system clock's, in whole
// seconds: the two clocks read one after the other differ by the epochs'
// distance plus a moment, which rounding to the second drops.
std::chrono::seconds FileClockOffset() {
    using namespace std::chrono;
    static const seconds offset = [] {
        const auto system = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
        const auto file =
            duration_cast<nanoseconds>(fs::file_time_type::clock::now().time_since_epoch());
        const int64_t ns = (system - file).count();
        return seconds((ns >= 0 ? ns + 500000000 : ns - 500000000) / 1000000000);
    }();
    return offset;
}

bool IsInside(const fs::path& host, const fs::path& folder) {
    const std::string h = ToLower(host.lexically_normal().string());
    std::string f = ToLower(folder.lexically_normal().string());
    if (!f.empty() && f.back() != '/') {
        f += '/';
    }
    return h.compare(0, f.size(), f) == 0 || h + "/" == f;
}

}  // namespace

os::FileTime FileTimeFromHost(fs::file_time_type time) {
    using namespace std::chrono;
    const int64_t ns =
        duration_cast<nanoseconds>(time.time_since_epoch() + FileClockOffset()).count();
    return os::MakeFileTime(static_cast<uint64_t>(ns / 100 + kUnixEpochFileTime));
}

fs::file_time_type HostFromFileTime(const os::FileTime& time) {
    using namespace std::chrono;
    const int64_t units = static_cast<int64_t>(os::FileTimeValue(time)) - kUnixEpochFileTime;
    return fs::file_time_type(
        duration_cast<fs::file_time_type::duration>(nanoseconds(units * 100) - FileClockOffset()));
}

std::string SimMachine::DriveHost(char letter, bool* writeProtected) const {
    const char lower = AsciiLower(letter);
    *writeProtected = false;
    if (auto it = readOnlyDrives_.find(lower); it != readOnlyDrives_.end()) {
        *writeProtected = true;
        return it->second.string();
    }
    // As root_ / "c" spells it.
    std::string host = root_.string();
    if (root_.has_filename()) {
        host += static_cast<char>(fs::path::preferred_separator);
    }
    host += lower;
    return host;
}

fs::path SimMachine::DriveFolder(char letter, bool* writeProtected) const {
    fs::path drive = DriveHost(letter, writeProtected);
    if (*writeProtected) {
        return drive;
    }
    std::error_code ec;
    return fs::is_directory(drive, ec) ? drive : fs::path();
}

bool SimMachine::MapReadOnlyDrive(char letter, const fs::path& hostFolder) {
    const char lower = AsciiLower(letter);
    bool ignored = false;
    std::error_code ec;
    if (lower < 'a' || lower > 'z' || !DriveFolder(lower, &ignored).empty() ||
        !fs::is_directory(hostFolder, ec)) {
        return false;
    }
    readOnlyDrives_[lower] = fs::absolute(hostFolder, ec).lexically_normal();
    return true;
}

char SimMachine::FirstFreeDriveLetter() const {
    bool ignored = false;
    for (char c = 'd'; c <= 'z'; ++c) {
        if (DriveFolder(c, &ignored).empty()) {
            return static_cast<char>(c - 'a' + 'A');
        }
    }
    return 0;
}

std::optional<os::FileTime> SimMachine::ReadOnlyDriveTime(const fs::path& host) const {
    for (const auto& [letter, folder] : readOnlyDrives_) {
        if (!IsInside(host, folder)) {
            continue;
        }
        std::error_code ec;
        const fs::file_time_type t = fs::last_write_time(host, ec);
        if (ec) {
            return std::nullopt;
        }
        return FileTimeFromHost(t);
    }
    return std::nullopt;
}

}  // namespace zor::sim
