// One line of a file section of the installation script.
#pragma once

#include <cstdint>

namespace zor {

enum FileEntryKind : int32_t { FileEntry = 1, InfPairEntry = 2 };

struct FileData {
    char SourceDir[261];  // ends with a backslash
    char SourceName[261];
    char DestDir[261];  // ends with a backslash
    char DestName[261];
    int32_t InstallFile;  // 1: process the entry; 0: skip it
    char OwnerName[100];  // manager or plug-in whose sections listed it
    int32_t EntryKind;    // FileEntry or InfPairEntry
    int32_t IsManagerFile;
    int32_t HasCustomServiceName;
    char CustomServiceName[100];
    char ProtocolInf[261];  // InfPairEntry only
    char MiniportInf[261];  // InfPairEntry only
};

}  // namespace zor
