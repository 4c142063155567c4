// One run at a time on a simulated machine: a run that changes the machine
// holds its folder exclusively for its whole length, a run that only reads
// it (or copies it) holds it shared. A second run that cannot have it is
// refused at once (or after --wait seconds) with the holder's process id.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace zor::setup {

class MachineLock {
  public:
    enum class Kind { kShared, kExclusive };
    // The lock of the machine in folder, waiting up to waitSeconds for it;
    // null with *error (one line naming the machine and the process that
    // holds it) when another run keeps it.
    static std::unique_ptr<MachineLock> Take(const std::filesystem::path& folder, Kind kind,
                                             int waitSeconds, std::string* error);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

  private:
    explicit MachineLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace zor::setup
