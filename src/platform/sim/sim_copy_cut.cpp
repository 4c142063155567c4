// A copy stopped partway, for the crash tests: the bytes a killed copy had
// written when its process ended.
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/sim_machine.h"

namespace zor::sim {

namespace fs = std::filesystem;

DWORD SimMachine::CutCopy(const fs::path& from, const ResolvedPath& to) {
    constexpr DWORD kShortWrite = 112;  // what a write that ran out of room answers
    const CopyCut where = copyCut_;
    std::function<void()> stop = std::move(copyCutStop_);
    copyCutStop_ = nullptr;
    std::string bytes;
    {
        std::ifstream in(from, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t kept = where == CopyCut::kBeforeFirstByte ? 0
                        : where == CopyCut::kMiddle        ? bytes.size() / 2
                                                           : bytes.size();
    {
        std::ofstream out(to.host, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(kept));
    }
    // The target as the system leaves it while the copy runs: a new file,
    // written just now; its attributes and time come only at the end.
    NoteEntryMade(to);
    SetExtraAttributes(to.host, 0);
    SetLastWriteTime(to.host, NowUtc());
    if (stop) {
        stop();
    }
    std::error_code ec;
    fs::remove(to.host, ec);
    ForgetFile(to.host);
    return kShortWrite;
}

}  // namespace zor::sim
