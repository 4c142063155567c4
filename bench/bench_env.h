// What the benchmarks need of a machine: a scratch folder of Windows paths
// on the simulated machine (native build) or on the real system (Windows
// build, run under Wine), setup that is not timed, and side-by-side timing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zor::bench {

class BenchMachine {
  public:
    virtual ~BenchMachine() = default;
    // A scratch folder, ending in a backslash.
    virtual const std::string& Root() const = 0;
    virtual bool MakeDirs(const std::string& path) = 0;
    virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;
    // The file's bytes read plainly, in one go, as any reader must.
    virtual std::string PlainRead(const std::string& path) = 0;
    // Removes a folder tree; true when nothing is left.
    virtual bool RemoveTree(const std::string& path) = 0;
    // "sim" or "wine".
    virtual const char* Backend() const = 0;
};

// The machine of this build, with its platform installed for the process.
std::unique_ptr<BenchMachine> MakeBenchMachine();

// One contender of a measurement: prepare is not timed, run is.
struct Contender {
    std::string name;
    std::function<void()> prepare;
    std::function<void()> run;
};

// Runs every contender once per round, the order rotating from round to
// round, and answers each one's median time in milliseconds.
std::vector<double> MeasureSideBySide(const std::vector<Contender>& contenders, int rounds);

// One row of the table: "ROW|backend|benchmark|baseline|value|ratio|goal|verdict";
// a goal of 0 is none (the ratio is shown for comparison).
void PrintRow(const std::string& backend, const std::string& benchmark, const std::string& baseline,
              const std::string& value, double ratio, double goal);
void PrintNote(const std::string& text);

}  // namespace zor::bench
