// The lock is the host's flock on the machine's folder itself: nothing is
// written to take it, a reading run leaves the folder as it was, and the
// host drops it with the process however the process ends. The holder's
// process id is found in /proc/locks.
#include "zorsetup/machine/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zor::setup {

namespace {

// The process holding a flock on the inode, other than this one: 0 when
// none is found.
long HolderOf(ino_t inode) {
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, type, mode, access, device;
        long pid = 0;
        if (!(fields >> id >> type)) {
            continue;
        }
        if (type == "->") {  // a waiter, listed under the holder
            continue;
        }
        if (!(fields >> mode >> access >> pid >> device) || type != "FLOCK") {
            continue;
        }
        const size_t colon = device.rfind(':');
        if (colon != std::string::npos && pid != static_cast<long>(getpid()) &&
            std::strtoull(device.c_str() + colon + 1, nullptr, 10) ==
                static_cast<unsigned long long>(inode)) {
            return pid;
        }
    }
    return 0;
}

}  // namespace

std::unique_ptr<MachineLock> MachineLock::Take(const std::filesystem::path& folder, Kind kind,
                                               int waitSeconds, std::string* error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open the machine " + folder.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    const int operation = (kind == Kind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds > 0 ? waitSeconds : 0);
    for (;;) {
        if (::flock(fd, operation) == 0) {
            return std::unique_ptr<MachineLock>(new MachineLock(fd));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = "cannot lock the machine " + folder.string() + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    struct stat st {};
    const long holder = ::fstat(fd, &st) == 0 ? HolderOf(st.st_ino) : 0;
    ::close(fd);
    *error = "the machine " + folder.string() + " is in use by another run (" +
             (holder > 0 ? "process " + std::to_string(holder) : std::string("another process")) +
             (waitSeconds > 0 ? "), still after " + std::to_string(waitSeconds) + " s" : ")") +
             "; try again when it ends, or give --wait SECONDS";
    return nullptr;
}

MachineLock::~MachineLock() {
    ::close(fd_);
}

}  // namespace zor::setup
