#include "base/kept_script.h"

#include <cstring>
#include <vector>

#include "base/osdetect.h"
#include "base/runstate.h"
#include "platform/platform.h"
#include "platform/text_case.h"

namespace zor {

namespace {

// The operation running on this thread (one at a time); another thread's
// reads are the platform's.
thread_local KeptScript* g_kept = nullptr;

// Scripts larger than this are read by the platform as they stand.
constexpr uint64_t kLargestKept = 16u << 20;
// The longest line the model has been shown to answer as the platform does.
constexpr size_t kLongestLine = 1024;

// A name the platform looks for in the Windows directory (no directory
// part), or one the system maps to the registry (its own two, a key of its
// name under IniFileMapping, or a registry that cannot say): the platform
// answers.
bool PlatformOnlyName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    if (cut == std::string::npos) {
        return true;
    }
    const std::string name = ToLower(path.substr(cut + 1));
    if (name == "win.ini" || name == "system.ini") {
        return true;
    }
    const std::string key =
        "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\" + path.substr(cut + 1);
    os::HKEY mapping = nullptr;
    const os::DWORD rc =
        os::Registry().RegOpenKeyExA(os::kHkeyLocalMachine, key.c_str(), os::kKeyRead, &mapping);
    if (rc == os::kErrorSuccess) {
        os::Registry().RegCloseKey(mapping);
    }
    return rc != os::kErrorFileNotFound;
}

// The whole file through the platform's reads, or false.
bool ReadWholeFile(const char* path, uint64_t size, std::string* bytes) {
    os::DWORD error = 0;
    const std::unique_ptr<os::IReadFile> file =
        os::Files().OpenForRead(path, os::kFileShareRead, &error);
    uint64_t now = 0;
    if (!file || file->GetSize(&now) != os::kErrorSuccess || now != size) {
        return false;
    }
    bytes->assign(static_cast<size_t>(size), '\0');
    uint64_t at = 0;
    while (at < size) {
        const uint64_t left = size - at;
        const os::DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<os::DWORD>(left);
        os::DWORD got = 0;
        if (file->ReadAt(at, &(*bytes)[static_cast<size_t>(at)], chunk, &got) !=
                os::kErrorSuccess ||
            got != chunk) {
            return false;
        }
        at += got;
    }
    return true;
}

}  // namespace

KeptScript::KeptScript() : previous_(g_kept) {
    g_kept = this;
}

KeptScript::~KeptScript() {
    g_kept = previous_;
}

ScriptReadingPass::ScriptReadingPass() {
    if (g_kept != nullptr && g_kept->passes_++ == 0) {
        g_kept->checked_ = false;
    }
}

ScriptReadingPass::~ScriptReadingPass() {
    if (g_kept != nullptr) {
        --g_kept->passes_;
    }
}

os::DWORD ReadScriptSection(const char* iniPath, const char* section, char* buffer,
                            os::DWORD size) {
    KeptScript* k = g_kept;
    const bool modelled = k != nullptr && k->passes_ > 0 && iniPath != nullptr &&
                          section != nullptr && size >= 2 && IsNtFamily(Run().OsKind);
    if (modelled && (!k->checked_ || k->path_ != iniPath)) {
        // The first read of the pass: is the kept copy still the file?
        k->checked_ = true;
        const bool samePath = k->path_ == iniPath;
        k->path_ = iniPath;
        os::FileAttributeData data{};
        const uint64_t none = ~uint64_t{0};
        uint64_t fileSize = none;
        if (!PlatformOnlyName(k->path_) &&
            os::Files().GetFileAttributesExA(iniPath, &data) == os::kErrorSuccess &&
            !(data.dwFileAttributes & os::kFileAttributeDirectory)) {
            fileSize = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        const bool unchanged =
            samePath && k->file_ && fileSize == k->size_ &&
            os::FileTimeValue(data.ftLastWriteTime) == os::FileTimeValue(k->time_);
        if (!unchanged) {
            k->file_.reset();
            std::string bytes;
            if (fileSize != none && fileSize <= kLargestKept &&
                ReadWholeFile(iniPath, fileSize, &bytes) &&
                os::WithinProfileModel(bytes, kLongestLine)) {
                k->file_ = std::make_unique<os::ProfileFile>(bytes);
                k->size_ = fileSize;
                k->time_ = data.ftLastWriteTime;
            }
        }
    }
    if (modelled && k->file_) {
        return k->file_->Section(section, buffer, size, false);
    }
    return os::Profile().GetPrivateProfileSectionA(section, buffer, size, iniPath, nullptr);
}

}  // namespace zor
