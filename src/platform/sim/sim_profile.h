// The simulated machine's INI file reader and writer.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/profile.h"
#include "platform/profile_model.h"
#include "platform/sim/sim_machine.h"

namespace zor::sim {

// INI files read as Windows reads them. A machine of the 9x family keeps
// comment lines in the sections it returns, as that family's reader did.
// Like the system, the reader keeps the parsed files it read last and reads
// a file again only when it changed: written through the machine (any
// backend of it), or its size or time changed from outside.
class SimProfile : public os::IProfile {
  public:
    explicit SimProfile(SimMachine& machine) : m_(machine) {}
    DWORD GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                    const char* fileName, DWORD* error) override;
    DWORD WritePrivateProfileSectionA(const char* section, const char* lines,
                                      const char* fileName) override;
    // The kept copy of the file is dropped (nothing is ever unwritten).
    void FlushPrivateProfile(const char* fileName) override;

  private:
    // What tells one state of a file from another.
    struct FileStamp {
        HostStamp host;
        uint64_t machineChange = 0;
        bool operator==(const FileStamp& o) const {
            return host == o.host && machineChange == o.machineChange;
        }
    };
    struct ParsedFile {
        std::string key;  // lower-cased host path
        FileStamp stamp;
        os::ProfileFile file;
    };

    std::string ProfilePath(const char* fileName) const;
    // The parsed file at host, read again when it changed; null when the
    // host file cannot be read.
    const ParsedFile* Parsed(const std::filesystem::path& host);
    void Forget(const std::string& key);

    SimMachine& m_;
    std::list<ParsedFile> cache_;  // the most recently used first
};

}  // namespace zor::sim
