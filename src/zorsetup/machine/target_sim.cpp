// The native build's target: the simulated machine in a folder. Source
// folders and scripts are host paths, lent to the machine as read-only
// drives for the run; destinations are Windows paths on the machine.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "zorsetup/machine/machine_session.h"
#include "zorsetup/target.h"

namespace zor::setup {

namespace fs = std::filesystem;

namespace {

// Turns a command's arguments into paths on a simulated machine and puts that machine in place for
// the code that runs on it. SourcePath and ScriptPath check the host path and hand it to Lend,
// which reuses a drive or adds one; Enter installs the session's platform, and Keep saves the
// session. The target owns the session, so once Discard has deleted a new machine, nothing that
// needs the session may be called.
class SimTarget : public Target {
  public:
    SimTarget(std::unique_ptr<MachineSession> session, bool created)
        : session_(std::move(session)), created_(created) {}

    std::string SourcePath(const std::string& argument, std::string* error) override {
        std::error_code ec;
        if (!fs::is_directory(argument, ec)) {
            *error = "the source folder " + argument + " does not exist";
            return std::string();
        }
        return Lend(argument, argument, error);
    }

    std::string ScriptPath(const std::string& argument, std::string* error) override {
        std::error_code ec;
        // Opening the stream as well catches a file that exists but cannot be read, which its type
        // alone does not tell.
        if (!fs::is_regular_file(argument, ec) || !std::ifstream(argument)) {
            *error = "the script " + argument + " does not exist or cannot be read";
            return std::string();
        }
        // The path is made absolute first because a bare name has an empty parent: setup.ini in
        // /work becomes /work/setup.ini, and /work is lent.
        return Lend(fs::absolute(argument).parent_path(), argument, error);
    }

    bool ReadFile(const std::string& path, std::string* bytes) override {
        std::optional<std::string> data = session_->machine().ReadFile(path);
        // On failure bytes keeps what it held before the call.
        if (!data) {
            return false;
        }
        *bytes = *data;
        return true;
    }

    std::string Describe(const std::string& path) override {
        const fs::path host = session_->HostPathOf(path);
        return host.empty() ? path : path + " (on this computer: " + host.string() + ")";
    }

    void Enter() override {
        if (scope_) {
            return;  // entered already
        }
        platform_ = session_->platform();
        scope_ = std::make_unique<os::ScopedPlatform>(platform_);
    }

    bool Keep(std::string* error) override { return session_->Save(error); }

    void Discard() override {
        // A machine that was there before this run is kept; only one that OpenTarget made is
        // deleted.
        if (created_) {
            // Taken as a copy because session_ is gone when remove_all needs the path. The scope
            // ends before the session its platform came from.
            const fs::path folder = session_->folder();
            scope_.reset();
            session_.reset();
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }

    MachineSession& session() { return *session_; }
    void Quiet() override { announce_ = false; }
    bool Created() const override { return created_; }

  private:
    // The Windows path of a host path once its folder is lent; a folder
    // newly lent is announced.
    std::string Lend(const fs::path& folder, const fs::path& path, std::string* error) {
        // Asked first, so a script inside a source folder already lent shares that drive and no
        // second one is announced.
        std::string win = session_->WindowsPathOf(path);
        if (!win.empty()) {
            return win;
        }
        const std::string drive = session_->LendFolder(folder, error);
        if (drive.empty()) {
            return std::string();
        }
        if (announce_) {
            std::cout << "Setup disc " << drive.substr(0, 2) << " is "
                      << fs::absolute(folder).string() << " (read-only, for this run)\n";
        }
        return session_->WindowsPathOf(path);
    }

    std::unique_ptr<MachineSession> session_;
    bool created_;
    bool announce_ = true;
    os::Platform platform_;
    // Declared last and so destroyed first, while platform_ and session_ still exist.
    std::unique_ptr<os::ScopedPlatform> scope_;
};

}  // namespace

std::unique_ptr<Target> OpenTarget(const std::string& machineDir, bool create, std::string* error) {
    std::unique_ptr<MachineSession> session;
    bool created = false;
    if (create && !MachineSession::Exists(machineDir)) {
        std::error_code ec;
        // A missing path and a folder without a machine both go on to Create; a plain file in the
        // way is refused.
        if (fs::exists(machineDir, ec) && !fs::is_directory(machineDir, ec)) {
            *error = machineDir + " is not a folder";
            return nullptr;
        }
        // kDefaultOs has to be a name FindOsPreset knows, as the result is dereferenced at once.
        session = MachineSession::Create(machineDir, *FindOsPreset(kDefaultOs), error);
        created = session != nullptr;
    } else {
        session = MachineSession::Open(machineDir, error);
    }
    if (!session) {
        return nullptr;
    }
    return std::make_unique<SimTarget>(std::move(session), created);
}

}  // namespace zor::setup
