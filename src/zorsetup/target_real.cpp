// The Windows build's target: the real system. Paths are the system's own;
// the source and the script reach the engine as full paths, since the
// system's profile calls look for a bare file name in the Windows folder.
#include <fstream>
#include <sstream>

#include "platform/platform.h"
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

}  // namespace

std::unique_ptr<Target> OpenTarget(const std::string&, bool, std::string*) {
    return std::make_unique<RealTarget>();
}

}  // namespace zor::setup
