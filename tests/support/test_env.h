// The fixture every test of the core uses, on either backend.
//
// A test gets a clean library state, a scratch directory on the machine
// (a fresh simulated machine on the native build; a fresh folder of the
// Wine prefix on the Windows build), a fault injector and a record of the
// debug output, all in front of the backend's own services.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/decorators/fault_platform.h"
#include "platform/decorators/recording_debug.h"
#include "platform/platform.h"

namespace zor::sim {
class SimMachine;
}

namespace zor::test {

// A file held open by a program until this object goes away.
class HeldFile {
  public:
    virtual ~HeldFile() = default;
};

// The machine under the test: what the backend provides for setting up and
// inspecting files (Windows paths).
class Machine {
  public:
    virtual ~Machine() = default;
    virtual const os::Platform& platform() = 0;
    virtual bool MakeDirs(const std::string& path) = 0;
    virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;
    virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
    virtual bool Exists(const std::string& path) = 0;
    virtual bool IsDirectory(const std::string& path) = 0;
    virtual bool SetReadOnly(const std::string& path, bool readOnly) = 0;
    // Removes a file or a directory tree; true when nothing is left.
    virtual bool Remove(const std::string& path) = 0;
    // The names of the entries of a directory, sorted; empty when it is none.
    virtual std::vector<std::string> List(const std::string& directory) = 0;
    // Removes a registry key below a root with all its subkeys; true when
    // nothing is left.
    virtual bool RemoveRegistryTree(os::HKEY root, const std::string& subKey) = 0;
    // Sets a file's last-write time (UTC).
    virtual bool SetLastWriteTime(const std::string& path, const os::FileTime& time) = 0;
    // Opens a file for reading with CreateFileA's share mode, as a running
    // program holds it; null when the open fails.
    virtual std::unique_ptr<HeldFile> Hold(const std::string& path, os::DWORD shareMode) = 0;
    // The system's pending file operations (PendingFileRenameOperations),
    // one text per string of the list; and their removal.
    virtual std::vector<std::string> PendingFileRenames() = 0;
    virtual void ClearPendingFileRenames() = 0;
    // Restarts the machine as far as files go: the operations scheduled for
    // the next start are carried out. True when the restart ran.
    virtual bool Restart() = 0;
    // Puts the test's thread into COM's multithreaded apartment, as a host
    // program may have done (true when it entered); InApartment tells
    // whether that initialisation is still there; LeaveApartment undoes it.
    virtual bool EnterMultithreadedApartment() = 0;
    virtual bool InApartment() = 0;
    virtual void LeaveApartment() = 0;
    // The simulated machine, or null on the real system.
    virtual sim::SimMachine* sim() = 0;
    // Registry keys the simulated machine has open; -1 on the real system.
    virtual long OpenRegistryKeys() { return -1; }
};

// Makes the machine of this build for one test.
std::unique_ptr<Machine> MakeMachine(const std::string& testName);

// True on the real system (under Wine), false on the simulated machine.
bool OnRealSystem();

class TestEnv : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    Machine& machine() { return *machine_; }
    sim::SimMachine* sim() { return machine_->sim(); }
    os::FaultInjector& faults() { return faults_; }
    // Debug texts that passed through OutputDebugStringA during the test.
    const std::vector<std::string>& debugTexts() const { return debug_->texts; }
    // Debug texts that passed through OutputDebugStringW during the test.
    const std::vector<std::u16string>& debugTextsW() const { return debug_->textsW; }
    void ClearDebugTexts() {
        debug_->texts.clear();
        debug_->textsW.clear();
    }

    // A scratch directory for this test, ending in a backslash; it exists.
    const std::string& Scratch() const { return scratch_; }
    std::string SystemDir();
    std::string WindowsDir();

    // Opens a log file as a run does (the run state then has one open).
    void OpenLog(const std::string& path);
    void CloseLog();

  private:
    std::unique_ptr<Machine> machine_;
    os::FaultInjector faults_;
    std::unique_ptr<os::RecordingDebug> debug_;
    std::unique_ptr<os::FaultPlatform> faultPlatform_;
    os::Platform platform_;
    std::unique_ptr<os::ScopedPlatform> scope_;
    std::string scratch_;
};

// Replaces every "[hh:mm:ss:mmm]" timestamp by "[TIME]".
std::string MaskTimes(const std::string& text);

// Log text as expected on this backend: times kept on the simulated
// machine (whose clock the test controls), masked on the real one.
std::string ForBackend(const std::string& text);

}  // namespace zor::test
