// The native build's default platform: a simulated machine in a temporary
// folder, until a caller installs its own.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sim/sim_backend.h"
#include "platform/platform.h"

namespace zor::os {

const Platform& Default() {
    static std::unique_ptr<sim::SimMachine> machine;
    static std::unique_ptr<sim::SimBackend> backend;
    static Platform platform;
    if (!backend) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "zorset-machine-XXXXXX").string();
        const char* dir = mkdtemp(tmpl.data());
        machine = std::make_unique<sim::SimMachine>(dir ? std::string(dir) : tmpl,
                                                    sim::SimStorage::kMemory);
        backend = std::make_unique<sim::SimBackend>(*machine);
        platform = backend->platform();
    }
    return platform;
}

}  // namespace zor::os
