// Where an operation runs: the simulated machine in a folder (native build),
// or the real system (Windows build).
#pragma once

#include <memory>
#include <string>

namespace zor::setup {

class Target {
  public:
    virtual ~Target() = default;
    // The path the engine is given for a source folder and a script named
    // on the command line; empty with *error when they cannot be reached.
    virtual std::string SourcePath(const std::string& argument, std::string* error) = 0;
    virtual std::string ScriptPath(const std::string& argument, std::string* error) = 0;
    // The bytes of a file of the target (the log, the script); false when
    // it cannot be read.
    virtual bool ReadFile(const std::string& path, std::string* bytes) = 0;
    // How the user finds a file of the target on this computer.
    virtual std::string Describe(const std::string& path) = 0;
    // Installs the target's platform for the engine, for the target's life
    // (a second call changes nothing).
    virtual void Enter() = 0;
    // Keeps what the run changed; false with *error when it cannot.
    virtual bool Keep(std::string* error) = 0;
    // True when the target was made for this run (a new machine).
    virtual bool Created() const { return false; }
    // Lends folders without saying so.
    virtual void Quiet() {}
    // Undoes the target's own creation (a refused call leaves nothing).
    virtual void Discard() = 0;
};

// The target of this build. Native: the machine in machineDir, created on
// first use (when create is set); Windows: the real system.
std::unique_ptr<Target> OpenTarget(const std::string& machineDir, bool create, std::string* error);

}  // namespace zor::setup
