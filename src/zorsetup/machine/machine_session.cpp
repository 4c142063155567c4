/*
 * Keeps a simulated machine in a folder, with its state file and, beside it, the name of the
 * preset it was made as. Create and Open are the two ways in: each checks the folder, then builds
 * the machine on it and the backend on that machine. Create also fills in the preset's system,
 * clock and base directories and saves at once; after Open, saving is left to the caller.
 * LendFolder records the host folders given a drive letter in lent_, and WindowsPathOf searches
 * that list, so a folder must be lent before its files have a Windows path.
 */
#include "zorsetup/machine/machine_session.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <system_error>

#include "platform/text_case.h"

namespace zor::setup {

namespace fs = std::filesystem;

namespace {

constexpr char kStateFile[] = "machine.ini";
constexpr char kSystemFile[] = "system.txt";  // the preset name the machine was made as

void ApplyPreset(sim::SimMachine& m, const OsPreset& p) {
    m.os.major = p.major;
    m.os.minor = p.minor;
    m.os.build = p.build;
    m.os.platformId = p.platformId;
    m.os.productType = p.productType;
    m.os.nativeArchitecture = p.architecture;
    m.os.csdVersion = p.servicePack;
    m.os.hasNativeSystemInfo = p.nativeSystemInfo;
    m.os.extendedVersionInfo = p.extendedVersionInfo;
    m.os.versionQuery = p.versionQuery;
    // The true version is kept only where it differs from the told one.
    const bool differs = p.trueMajor != p.major || p.trueMinor != p.minor || p.trueBuild != p.build;
    // The three go together: told 6.2.9200 with true 10.0.19045 stores 10, 0 and 19045, while
    // equal versions store 0, 0, 0.
    m.os.trueMajor = differs ? p.trueMajor : 0;
    m.os.trueMinor = differs ? p.trueMinor : 0;
    m.os.trueBuild = differs ? p.trueBuild : 0;
    m.os.hasRtlGetVersion = p.platformId == os::kVerPlatformWin32Nt;
    m.windowsDirectory = p.windowsDirectory;
    m.systemDirectory = p.systemDirectory;
}

}  // namespace

MachineSession::MachineSession(fs::path folder) : folder_(std::move(folder)) {}

bool MachineSession::Exists(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / kStateFile, ec);
}

std::unique_ptr<MachineSession> MachineSession::Create(const fs::path& folder,
                                                       const OsPreset& preset, std::string* error) {
    std::error_code ec;
    // A missing or an empty folder passes; anything else is refused before a file is written, so
    // an existing machine is not overwritten.
    if (fs::exists(folder, ec) && (!fs::is_directory(folder, ec) || !fs::is_empty(folder, ec))) {
        *error = Exists(folder) ? "a machine exists already in " + folder.string()
                                : folder.string() + " is not an empty folder";
        return nullptr;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "cannot create " + folder.string() + ": " + ec.message();
        return nullptr;
    }
    // The path is made absolute so that a later change of the working directory cannot move the
    // session. The backend is built on *machine_, so the machine comes first; as members they go
    // in reverse order, the backend before the machine.
    std::unique_ptr<MachineSession> s(new MachineSession(fs::absolute(folder)));
    s->machine_ = std::make_unique<sim::SimMachine>(s->folder_);
    s->backend_ = std::make_unique<sim::SimBackend>(*s->machine_);
    sim::SimMachine& m = *s->machine_;
    ApplyPreset(m, preset);
    // The machine's clock starts at the host's time (kept as UTC).
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The third
    // field, the day of the week, is passed as 0.
    m.SetLocalTime({static_cast<os::WORD>(utc.tm_year + 1900),
                    static_cast<os::WORD>(utc.tm_mon + 1), 0, static_cast<os::WORD>(utc.tm_mday),
                    static_cast<os::WORD>(utc.tm_hour), static_cast<os::WORD>(utc.tm_min),
                    static_cast<os::WORD>(utc.tm_sec), 0});
    m.MakeDirectories(m.systemDirectory);
    m.MakeDirectories(m.systemDirectory + "\\drivers");
    if (preset.platformId == os::kVerPlatformWin32Nt) {
        m.MakeDirectories(preset.is64 ? "C:\\Program Files (x86)" : "C:\\Program Files");
        m.MakeDirectories("C:\\Program Files");
    }
    std::ofstream(s->folder_ / kSystemFile) << preset.name << "\n";
    // A failed save returns null but removes nothing, so a second try on the same folder can find
    // it no longer empty.
    if (!s->Save(error)) {
        return nullptr;
    }
    return s;
}

std::unique_ptr<MachineSession> MachineSession::Open(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        *error = "no machine in " + folder.string() + " (make one with: zorsetup machine new " +
                 folder.string() + ")";
        return nullptr;
    }
    if (!Exists(folder)) {
        *error = folder.string() + " is not a machine folder (it has no " + kStateFile + ")";
        return nullptr;
    }
    // Exists only looks at the file's type; opening the file also catches one that is there but
    // may not be read.
    std::ifstream probe(folder / kStateFile);
    if (!probe) {
        *error = "cannot read the machine in " + folder.string();
        return nullptr;
    }
    std::unique_ptr<MachineSession> s(new MachineSession(fs::absolute(folder)));
    s->machine_ = std::make_unique<sim::SimMachine>(s->folder_);
    s->backend_ = std::make_unique<sim::SimBackend>(*s->machine_);
    // While the command runs, the machine's time passes as the host's does.
    s->machine_->RunWithHostClock();
    return s;
}

std::string MachineSession::SystemName() const {
    std::ifstream in(folder_ / kSystemFile);
    std::string name;
    std::getline(in, name);
    return name;
}

std::string MachineSession::LendFolder(const fs::path& host, std::string* error) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(host), ec);
    // A folder lent before keeps its letter, so lending it twice takes no second drive. Canonical
    // paths let two spellings of one folder match.
    for (const auto& [lent, letter] : lent_) {
        if (lent == folder) {
            return std::string(1, letter) + ":\\";
        }
    }
    const char letter = machine_->FirstFreeDriveLetter();
    // Letter 0 means that no drive is free. The pair enters lent_ only after the mapping worked,
    // so WindowsPathOf gives no path on a drive that is not there.
    if (letter == 0 || !machine_->MapReadOnlyDrive(letter, folder)) {
        *error = "cannot lend " + host.string() + " to the machine as a drive";
        return std::string();
    }
    lent_.emplace_back(folder, letter);
    return std::string(1, letter) + ":\\";
}

std::string MachineSession::WindowsPathOf(const fs::path& host) const {
    std::error_code ec;
    const fs::path path = fs::weakly_canonical(fs::absolute(host), ec);
    for (const auto& [lent, letter] : lent_) {
        const fs::path rel = path.lexically_relative(lent);
        // With /src lent as D, /src/a/b.txt is a/b.txt relative to it and gives D:\a\b.txt. The
        // folder itself gives "." and so the bare root, and /other gives ../other, which is passed
        // over.
        if (!rel.empty() && rel.native().compare(0, 2, "..") != 0) {
            std::string win = std::string(1, letter) + ":\\";
            if (rel != ".") {
                std::string text = rel.string();
                for (char& c : text) {
                    c = c == '/' ? '\\' : c;
                }
                win += text;
            }
            return win;
        }
    }
    return std::string();
}

fs::path MachineSession::HostPathOf(const std::string& winPath) const {
    const sim::ResolvedPath r = machine_->Resolve(winPath);
    return r.error == 0 ? r.host : fs::path();
}

bool MachineSession::Save(std::string* error) {
    if (!machine_->SaveState()) {
        *error = "cannot write the machine's state in " + folder_.string();
        return false;
    }
    return true;
}

const OsPreset* PresetOf(const MachineSession& session) {
    // The saved name decides first; the version fields are matched only when no preset has that
    // name.
    if (const OsPreset* p = FindOsPreset(session.SystemName())) {
        return p;
    }
    // The cast is needed because machine() has no const form; the fields are only read here.
    const sim::SimOs& o = const_cast<MachineSession&>(session).machine().os;
    return MatchOsPreset(o.major, o.minor, o.build, o.platformId, o.productType,
                         o.nativeArchitecture, o.versionQuery, o.trueMajor, o.trueMinor,
                         o.trueBuild);
}

}  // namespace zor::setup
