/*
 * Provides the scratch machine the benchmarks run on and the clock that compares pieces of work on
 * it. A native build gets a simulated machine inside a new temporary host folder, a Windows build
 * a fixed folder in the system's temporary directory, and either is deleted with its object.
 * Callers make the machine first and keep it while they measure, since on the native build the
 * platform scope lives inside it. MeasureSideBySide answers medians in the order of its
 * contenders; callers turn them into ratios and pass these to PrintRow, which gives the verdict.
 */
#include "bench_env.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/platform.h"
#ifndef _WIN32
#include "platform/sim/sim_backend.h"
#endif

#ifndef _WIN32
#include <unistd.h>
#endif

namespace zor::bench {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadHostFile(const fs::path& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#ifndef _WIN32

// A simulated machine in a temporary host folder; the scratch folder is
// C:\bench\.
class SimBenchMachine : public BenchMachine {
  public:
    SimBenchMachine() {
        std::string tmpl = (fs::temp_directory_path() / "zorbench-XXXXXX").string();
        // mkdtemp writes the unique name over the X characters in place, so it needs this local,
        // writable string.
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::abort();
        }
        host_ = tmpl;
        // The backend is built on the machine and the scope on the backend's platform, so the
        // order is fixed here and reversed in the destructor.
        machine_ = std::make_unique<sim::SimMachine>(host_);
        backend_ = std::make_unique<sim::SimBackend>(*machine_);
        scope_ = std::make_unique<os::ScopedPlatform>(backend_->platform());
        machine_->MakeDirectories(root_);
    }
    ~SimBenchMachine() override {
        // Members would otherwise be destroyed only after this body, when the host folder they
        // work on is already gone.
        scope_.reset();
        backend_.reset();
        machine_.reset();
        std::error_code ec;
        fs::remove_all(host_, ec);
    }
    const std::string& Root() const override { return root_; }
    bool MakeDirs(const std::string& path) override { return machine_->MakeDirectories(path); }
    bool WriteFile(const std::string& path, const std::string& bytes) override {
        return machine_->WriteFile(path, bytes);
    }
    std::string PlainRead(const std::string& path) override {
        // The machine only translates the path; the bytes come straight from the host file, which
        // keeps the simulated file calls out of this baseline.
        return ReadHostFile(machine_->Resolve(path).host);
    }
    bool RemoveTree(const std::string& path) override {
        const sim::ResolvedPath r = machine_->Resolve(path);
        // Nothing to remove counts as success, so a preparation step may clear a destination that
        // was never made.
        if (r.error != 0 || !r.exists) {
            return true;
        }
        std::error_code ec;
        fs::remove_all(r.host, ec);
        return !ec;
    }
    // More than a label: zorbench.cpp compares it with "sim" to choose goals and to decide whether
    // upgrade and uninstall are measured.
    const char* Backend() const override { return "sim"; }

  private:
    fs::path host_;
    const std::string root_ = "C:\\bench\\";
    std::unique_ptr<sim::SimMachine> machine_;
    std::unique_ptr<sim::SimBackend> backend_;
    std::unique_ptr<os::ScopedPlatform> scope_;
};

#else

// A folder of the system's temporary directory; the real API throughout.
class RealBenchMachine : public BenchMachine {
  public:
    RealBenchMachine() {
        const fs::path dir = fs::temp_directory_path() / "zorbench";
        std::error_code ec;
        // The folder's name is the same on each run, so leftovers are cleared before it is made
        // again.
        fs::remove_all(dir, ec);
        fs::create_directories(dir, ec);
        root_ = dir.string();
        for (char& c : root_) {
            c = c == '/' ? '\\' : c;
        }
        // Callers append names directly to the root, so "C:\Temp\zorbench" has to become
        // "C:\Temp\zorbench\".
        if (root_.back() != '\\') {
            root_ += '\\';
        }
    }
    ~RealBenchMachine() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::string& Root() const override { return root_; }
    bool MakeDirs(const std::string& path) override {
        std::error_code ec;
        fs::create_directories(path, ec);
        return !ec;
    }
    bool WriteFile(const std::string& path, const std::string& bytes) override {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }
    std::string PlainRead(const std::string& path) override { return ReadHostFile(path); }
    bool RemoveTree(const std::string& path) override {
        std::error_code ec;
        // A missing path is no error to remove_all, so it answers true here as well.
        fs::remove_all(path, ec);
        return !ec;
    }
    const char* Backend() const override { return "wine"; }

  private:
    std::string root_;
};

#endif

// Takes a copy, so sorting leaves the caller's times in order. {5, 1, 9} gives 5, {1, 2, 4, 10}
// gives (2 + 4) / 2 = 3, and no times at all give 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

}  // namespace

std::unique_ptr<BenchMachine> MakeBenchMachine() {
#ifndef _WIN32
    return std::make_unique<SimBenchMachine>();
#else
    return std::make_unique<RealBenchMachine>();
#endif
}

std::vector<double> MeasureSideBySide(const std::vector<Contender>& contenders, int rounds) {
    std::vector<std::vector<double>> times(contenders.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            // With three contenders, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs
            // 2, 0, 1, so no contender keeps the place after the same neighbour's warm-up or the
            // first place.
            const size_t i = (k + static_cast<size_t>(round)) % contenders.size();
            // An empty prepare is allowed; calling an empty std::function would throw.
            if (contenders[i].prepare) {
                contenders[i].prepare();
            }
#ifndef _WIN32
            // What earlier rounds wrote reaches the disk before the clock
            // starts, so that no contender pays for another's writes.
            ::sync();
#endif
            const auto t0 = std::chrono::steady_clock::now();
            contenders[i].run();
            const auto t1 = std::chrono::steady_clock::now();
            // Filed under the contender's own index, not its place in this round, so that the
            // medians match the input order.
            times[i].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    std::vector<double> medians;
    for (const auto& t : times) {
        medians.push_back(Median(t));
    }
    return medians;
}

void PrintRow(const std::string& backend, const std::string& benchmark, const std::string& baseline,
              const std::string& value, double ratio, double goal) {
    char goalText[32] = "-";
    if (goal > 0) {
        std::snprintf(goalText, sizeof goalText, "<= %.2f", goal);
    }
    // The verdict uses the unrounded ratio: 1.1004 against a goal of 1.10 prints as 1.100 and
    // still says MISSED.
    std::printf("ROW|%s|%s|%s|%s|%.3f|%s|%s\n", backend.c_str(), benchmark.c_str(),
                baseline.c_str(), value.c_str(), ratio, goalText,
                goal <= 0 ? "-" : (ratio <= goal ? "met" : "MISSED"));
    // Flushed row by row, so finished rows survive if a later benchmark aborts.
    std::fflush(stdout);
}

void PrintNote(const std::string& text) {
    std::printf("NOTE|%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace zor::bench
