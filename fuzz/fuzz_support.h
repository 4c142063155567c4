// What every fuzz target shares: a simulated machine installed as the
// platform, a run state with source and destination paths, and the checks
// of the invariants.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "base/runstate.h"
#include "platform/platform.h"
#include "platform/sim/sim_backend.h"
#include "vars/variables.h"

namespace zor::fuzz {

// Stops the run with a message; libFuzzer records the input.
#define ZOR_FUZZ_CHECK(condition)                                                        \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, \
                         __LINE__);                                                      \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

class Machine {
  public:
    static Machine& Get() {
        static Machine m;
        return m;
    }
    sim::SimMachine& sim() { return *machine_; }

  private:
    Machine() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zorset-fuzz-XXXXXX").string();
        const char* dir = mkdtemp(tmpl.data());
        root_ = dir ? dir : tmpl;
        // A throw-away machine: its state in memory.
        machine_ = std::make_unique<sim::SimMachine>(root_, sim::SimStorage::kMemory);
        backend_ = std::make_unique<sim::SimBackend>(*machine_);
        os::Install(backend_->platform());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Get().root_, ec);
        });
    }
    std::filesystem::path root_;
    std::unique_ptr<sim::SimMachine> machine_;
    std::unique_ptr<sim::SimBackend> backend_;
};

// A run in progress: the machine, the paths and a few variables.
inline void PrepareRun() {
    Machine::Get();
    RunState& run = zor::Run();
    std::strcpy(run.SourcePath, "C:\\src\\");
    std::strcpy(run.DestPath, "C:\\Program Files\\Zorvik\\");
    if (SetupVariables().empty()) {
        DefineSetupVariable("Bin", "C:\\bin", 1);
        DefineSetupVariable("X", "D:\\x\\", 1);
    }
}

template <size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// The first bytes of an input choose a capacity and a count; the rest is the
// section text.
struct Split {
    int32_t capacity;
    int32_t count;
    std::string text;
};

inline Split SplitInput(const uint8_t* data, size_t size) {
    Split s{0, 0, std::string()};
    if (size >= 2) {
        s.capacity = data[0] % 8;
        s.count = data[1] % 10;  // also beyond the capacity
        s.text.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    }
    return s;
}

}  // namespace zor::fuzz
