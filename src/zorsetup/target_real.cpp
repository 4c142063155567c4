// The Windows build's target: the real system. Paths are the system's own;
// the source and the script reach the engine as full paths, since the
// system's profile calls look for a bare file name in the Windows folder.
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "platform/win32/win32_mutex.h"
#include "zorsetup/commands.h"
#include "zorsetup/exit_codes.h"
#include "zorsetup/target.h"

namespace zor::setup {

namespace {

// The full form of a path, or the path itself when the system gives none.
std::string FullPath(const std::string& path) {
    char full[1024];  // beyond what any path the engine takes can be
    os::DWORD error = 0;
    const os::DWORD n = os::Files().GetFullPathNameA(path.c_str(), full, sizeof full, &error);
    return n == 0 || n >= sizeof full ? path : std::string(full, n);
}

class RealTarget : public Target {
  public:
    std::string SourcePath(const std::string& argument, std::string* error) override {
        os::DWORD attributes = 0;
        if (os::Files().GetFileAttributesA(argument.c_str(), &attributes) != 0 ||
            !(attributes & os::kFileAttributeDirectory)) {
            *error = "the source folder " + argument + " does not exist";
            return std::string();
        }
        return FullPath(argument);
    }
    std::string ScriptPath(const std::string& argument, std::string* error) override {
        std::string bytes;
        if (!ReadFile(argument, &bytes)) {
            *error = "the script " + argument + " does not exist or cannot be read";
            return std::string();
        }
        return FullPath(argument);
    }
    bool ReadFile(const std::string& path, std::string* bytes) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return false;
        }
        std::ostringstream text;
        text << in.rdbuf();
        *bytes = text.str();
        return true;
    }
    std::string Describe(const std::string& path) override { return path; }
    void Enter() override {}
    bool Keep(std::string*) override { return true; }
    void Discard() override {}
};

// One run that changes the system at a time: a named mutex, held for the
// run (Windows drops it with the process however the process ends).
constexpr char kRunMutex[] = "Global\\ZORSetupRun";

class LockedTarget : public RealTarget {
  public:
    explicit LockedTarget(std::unique_ptr<win32::NamedMutex> mutex) : mutex_(std::move(mutex)) {}

  private:
    std::unique_ptr<win32::NamedMutex> mutex_;
};

}  // namespace

std::unique_ptr<Target> OpenUserTarget(const Options& o, bool change, bool, std::string* error,
                                       int* code) {
    *code = kExitRefused;
    if (!change) {
        return std::make_unique<RealTarget>();  // the system is read as it is
    }
    unsigned long failure = 0;
    std::unique_ptr<win32::NamedMutex> mutex = win32::NamedMutex::Acquire(
        kRunMutex, o.waitSeconds > 0 ? static_cast<unsigned long>(o.waitSeconds) * 1000 : 0,
        &failure);
    if (!mutex) {
        if (failure != 0) {
            *error = std::string("cannot take the mutex ") + kRunMutex + " (error " +
                     std::to_string(failure) + ")";
            return nullptr;
        }
        *code = kExitBusy;
        *error = std::string("another zorsetup run is changing this system (it holds the mutex ") +
                 kRunMutex + "); try again when it ends, or give --wait SECONDS";
        return nullptr;
    }
    return std::make_unique<LockedTarget>(std::move(mutex));
}

std::unique_ptr<Target> OpenTarget(const std::string&, bool, std::string*) {
    return std::make_unique<RealTarget>();
}

}  // namespace zor::setup
