#include "platform/sim/sim_profile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_model.h"
#include "platform/sim/sim_text.h"

namespace zor::sim {

namespace {

// Parsed files kept at once; the least recently read goes first. An
// installation reads its script and now and then WININIT.INI.
constexpr size_t kKeptFiles = 8;

}  // namespace

// The profile functions take a bare file name (no directory part, no drive)
// from the Windows directory, not from the current one; any other path is
// taken as it stands.
std::string SimProfile::ProfilePath(const char* fileName) const {
    const std::string name(fileName);
    if (!name.empty() && name.find_first_of("\\/:") == std::string::npos) {
        return m_.windowsDirectory + "\\" + name;
    }
    return name;
}

DWORD SimProfile::WritePrivateProfileSectionA(const char* section, const char* lines,
                                              const char* fileName) {
    if (section == nullptr || fileName == nullptr) {
        return os::kErrorInvalidParameter;
    }
    const std::string path = ProfilePath(fileName);
    const ResolvedPath r = m_.Resolve(path);
    if (r.error != 0) {
        return r.error;
    }
    if (r.writeProtected) {
        return os::kErrorWriteProtect;
    }
    if (r.isDirectory) {
        return os::kErrorAccessDenied;
    }
    // The file is read and rewritten: a holder must share reading and writing.
    if (r.exists && m_.InUse(r.host, os::kFileShareRead | os::kFileShareWrite)) {
        return os::kErrorSharingViolation;
    }
    std::vector<std::string> entries;
    for (const char* p = lines; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        if (std::strchr(p, '=') != nullptr) {
            entries.push_back(os::ProfileEntry(p));
        }
    }
    std::vector<os::ProfileSection> sections =
        os::ParseProfileSections(m_.ReadFile(path).value_or(""), os::ProfileUse::kRewrite);
    os::ProfileSection* target = nullptr;
    for (os::ProfileSection& s : sections) {
        // An empty name is the lines before the first header, as for reading.
        const bool match =
            *section == '\0' ? !s.hasHeader : s.hasHeader && EqualsNoCase(s.name, section);
        if (match) {
            target = &s;
            break;
        }
    }
    // The lines before the first header are a section only when there are some.
    if (target != nullptr && !target->hasHeader && target->lines.empty()) {
        target = nullptr;
    }
    if (target == nullptr && entries.empty()) {
        return os::kErrorSuccess;  // no section to empty, none made: the file stays as it is
    }
    if (target == nullptr && *section == '\0') {
        target = &sections.front();
    } else if (target == nullptr) {
        os::ProfileSection s;
        s.hasHeader = true;
        s.name = section;
        sections.push_back(std::move(s));
        target = &sections.back();
    }
    target->lines = entries;
    std::string out;
    for (const os::ProfileSection& s : sections) {
        if (s.hasHeader) {
            out += "[" + s.name + "]\r\n";
        }
        for (const std::string& line : s.lines) {
            out += line + "\r\n";
        }
    }
    Forget(ToLower(r.host.string()));
    return m_.StoreFile(path, out);
}

void SimProfile::FlushPrivateProfile(const char* fileName) {
    if (fileName == nullptr) {
        return;
    }
    const ResolvedPath r = m_.Resolve(ProfilePath(fileName));
    if (r.error == 0) {
        Forget(ToLower(r.host.string()));
    }
}

void SimProfile::Forget(const std::string& key) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->key == key) {
            cache_.erase(it);
            return;
        }
    }
}

const SimProfile::ParsedFile* SimProfile::Parsed(const std::filesystem::path& host) {
    FileStamp stamp;
    if (!ReadHostStamp(host, &stamp.host) || !stamp.host.isRegular) {
        return nullptr;
    }
    stamp.machineChange = m_.ChangeSerial(host);
    const std::string key = ToLower(host.string());
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->key != key) {
            continue;
        }
        if (it->stamp == stamp) {
            cache_.splice(cache_.begin(), cache_, it);
            return &cache_.front();
        }
        cache_.erase(it);
        break;
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ParsedFile file{key, stamp, os::ProfileFile(bytes)};
    cache_.push_front(std::move(file));
    if (cache_.size() > kKeptFiles) {
        cache_.pop_back();
    }
    return &cache_.front();
}

DWORD SimProfile::GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                            const char* fileName, DWORD* error) {
    auto answer = [error](DWORD e, DWORD n) {
        if (error) {
            *error = e;
        }
        return n;
    };
    if (buffer == nullptr || size == 0) {
        return answer(os::kErrorInvalidParameter, 0);
    }
    buffer[0] = '\0';
    if (size > 1) {
        buffer[1] = '\0';
    }
    if (section == nullptr || fileName == nullptr) {
        return answer(os::kErrorInvalidParameter, 0);
    }
    const std::string path = ProfilePath(fileName);
    const ResolvedPath r = m_.Resolve(path);
    if (r.error != 0) {
        return answer(r.error, 0);
    }
    if (r.exists && r.isDirectory) {
        return answer(os::kErrorAccessDenied, 0);  // a folder cannot be opened as a file
    }
    if (!r.exists) {
        return answer(os::kErrorFileNotFound, 0);
    }
    if (m_.InUse(r.host, os::kFileShareRead)) {
        return answer(os::kErrorSharingViolation, 0);
    }
    const ParsedFile* parsed = Parsed(r.host);
    if (parsed == nullptr) {
        return answer(os::kErrorFileNotFound, 0);
    }
    const bool keepComments = m_.os.platformId == os::kVerPlatformWin32Windows;
    if (size < 2) {
        return answer(0, 0);
    }
    return answer(0, parsed->file.Section(section, buffer, size, keepComments));
}

}  // namespace zor::sim
