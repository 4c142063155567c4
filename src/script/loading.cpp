/*
 * Turns script sections into typed records stored in a RecordSet. GetIniFileData chooses the
 * sections, LoadKindSections picks the array, counter and parser kind for them, and
 * ReadSectionRecords reads one section's text and passes it to the parser. The set's counters are
 * shared by all these calls, so each section's records follow those of the section before. The
 * arrays do not grow here: they must already be sized by a counting pass over the same script with
 * the same flags and arguments. The main pass also fills ManagerNames in the shared run state,
 * which must already have one element per MANAGERS line.
 */
#include "script/loading.h"

#include <string>
#include <vector>

#include "base/flags.h"
#include "base/kept_script.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "base/section_text.h"
#include "files/file_parser.h"
#include "platform/platform.h"
#include "registry/key_parser.h"
#include "script/components.h"
#include "script/script_path.h"
#include "script/section_names.h"
#include "services/service_parser.h"
#include "zorset.h"

namespace zor {

namespace {

constexpr size_t kServiceNameStart = 14;  // just after "SERVICE_ENTRY_"

// The records a loaded section added to the file array belong to the
// manager or plug-in whose sections listed them.
void TagFiles(RecordSet* set, int32_t from, const char* owner, int32_t isManagerFile) {
    for (int32_t i = from; i < set->fileCount; ++i) {
        CopyField(set->files[i].OwnerName, sizeof set->files[i].OwnerName, owner);
        set->files[i].IsManagerFile = isManagerFile;
    }
}

bool LoadPrefix(const char* iniPath, const std::string& prefix, int32_t kind, RecordSet* set) {
    return !prefix.empty() && LoadKindSections(iniPath, prefix.c_str(), kind, set) == 1;
}

// The files (tagged with their owner) and the services of one manager
// (file prefix MANAGER) or plug-in (PLUGIN).
bool LoadComponent(const char* iniPath, const char* filePrefix, const char* name, int32_t isManager,
                   RecordSet* set) {
    // Taken before loading, because the new records start at this index. If the count goes from 5
    // to 8, records 5, 6 and 7 receive this owner and earlier ones keep theirs.
    const int32_t firstFile = set->fileCount;
    if (!LoadPrefix(iniPath, KindPrefix(filePrefix, name), kFileKind, set)) {
        return false;
    }
    TagFiles(set, firstFile, name, isManager);
    // Asks for the service kind on every system; LoadKindSections itself turns to the key array on
    // the 9x family.
    return LoadPrefix(iniPath, KindPrefix("SERVICE_ENTRY", name), kServiceKind, set);
}

template <typename T>
T* ArrayOf(ZeroedArray<T>& v) {
    // Null goes together with a capacity of 0, the one case in which ReadSectionRecords accepts a
    // null array.
    return v.empty() ? nullptr : v.data();
}

int32_t Capacity(size_t size) {
    // Clamps instead of just casting: a size of 2147483648 would not fit and could come out
    // negative, which ReadSectionRecords refuses as a capacity.
    return size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
}

}  // namespace

int32_t ReadSectionRecords(const char* iniPath, const char* section, void* records, int32_t* count,
                           int32_t capacity, int32_t kind) {
    if (iniPath == nullptr || section == nullptr || count == nullptr || *iniPath == '\0' ||
        *section == '\0' || (records == nullptr && capacity != 0) || capacity < 0) {
        return -1;
    }
    SectionBuffer buffer;
    std::vector<char>& text = *buffer.get();
    int32_t length = ReadWholeSection(iniPath, section, &text);
    if (length <= 0) {
        return length;
    }
    TruncateSectionAtComment(text.data(), &length);
    switch (kind) {
        case kFileKind:
            return ExtractFileDataFromSectionData(text.data(), length,
                                                  static_cast<FileData*>(records), count, capacity);
        case kRegistryKind:
            return ExtractKeyDataFromSectionData(text.data(), length,
                                                 static_cast<KeyData*>(records), count, capacity);
        case kServiceKind: {
            // Cutting at a comment can leave no text at all. That counts as a section without a
            // service; without this test the ImagePath check below would refuse it.
            if (length == 0) {
                return 0;
            }
            // The counting pass counts one record per ImagePath line: a
            // section with another number of them is refused, so the two
            // passes always agree.
            if (CountNamedEntries(text.data(), length, "ImagePath") != 1 || *count < 0 ||
                *count >= capacity) {
                return -1;
            }
            // The record is written to here, before the parser runs, so the index had to be
            // checked against the capacity above.
            ServiceData& r = static_cast<ServiceData*>(records)[*count];
            const std::string_view name(section);
            std::string_view serviceName;
            if (name.size() > kServiceNameStart) {
                // The service name comes from the section name, not from its lines.
                // "SERVICE_ENTRY_Spooler_X" loses its first 14 characters, leaving "Spooler_X",
                // and the cut at the first underscore gives "Spooler". A section name of 14
                // characters or fewer gives an empty service name.
                serviceName = name.substr(kServiceNameStart);
                serviceName = serviceName.substr(0, serviceName.find('_'));
            }
            CopyField(r.SrvName, sizeof r.SrvName, serviceName);
            return ExtractServiceDataFromSectionData(
                text.data(), length, static_cast<ServiceData*>(records), count, capacity);
        }
        case kListKind:
            return ParseNameValueList(text.data(), length, static_cast<NameValueEntry*>(records),
                                      count, capacity);
        default:
            return -1;
    }
}

int32_t LoadKindSections(const char* iniPath, const char* prefix, int32_t kind, RecordSet* set) {
    if (set == nullptr || prefix == nullptr || *prefix == '\0') {
        return 0;
    }
    if (kind != kFileKind && kind != kRegistryKind && kind != kServiceKind) {
        return 0;
    }
    // Tests the kind that was asked for, so a service section on the 9x family still obeys the
    // service gate although it is parsed as a registry section below.
    if (!KindEnabled(kind)) {
        return 1;
    }
    void* records = nullptr;
    int32_t* count = nullptr;
    int32_t capacity = 0;
    int32_t parseKind = kind;
    if (kind == kFileKind) {
        records = ArrayOf(set->files);
        // A pointer to the set's own counter, not a copy, so each variant read in the loop below
        // continues where the last one stopped.
        count = &set->fileCount;
        capacity = Capacity(set->files.size());
    } else if (kind == kRegistryKind || Is9xFamily(Run().OsKind)) {
        // Service sections are registry sections on the 9x family.
        records = ArrayOf(set->keys);
        count = &set->keyCount;
        capacity = Capacity(set->keys.size());
        parseKind = kRegistryKind;
    } else if (IsNtFamily(Run().OsKind)) {
        records = ArrayOf(set->services);
        count = &set->serviceCount;
        capacity = Capacity(set->services.size());
    } else {
        return 0;
    }
    char section[kSectionNameSize];
    for (const std::string& suffix : SectionSuffixes()) {
        // A failure ends the loop but does not take back records of earlier variants, so a set is
        // not usable after a 0 result.
        if (!MakeSectionName(prefix, suffix, section) ||
            ReadSectionRecords(iniPath, section, records, count, capacity, parseKind) < 0) {
            return 0;
        }
    }
    return 1;
}

int32_t GetIniFileData(const char* iniPath, RecordSet* set, int32_t uninstall, int32_t pass) {
    const ScriptReadingPass reading;
    try {
        if (set == nullptr || iniPath == nullptr || *iniPath == '\0' || !ScriptExists(iniPath)) {
            return 0;
        }
        bool ok = true;
        if (pass == kAlternatePass) {
            // Nothing is reset in this pass: records go in from the set's current counts on, and
            // ManagerNames is left alone.
            ok = LoadKindSections(iniPath, "UPGRADE_DELETE_REGISTRY_ENTRIES_", kRegistryKind,
                                  set) == 1 &&
                 LoadKindSections(iniPath, "UPGRADE_DELETE_FILES_", kFileKind, set) == 1;
        } else {
            RunState& run = Run();
            std::vector<NameValueEntry> managers;
            int32_t managerCount = 0;
            // Not tested below: a refused MANAGERS list leaves managerCount at 0, so the walk does
            // nothing, just as in the counting pass.
            int32_t parsed = 0;
            // A count of -1 can't equal a size, so an unreadable list is refused too. The size is
            // compared again after the second read because the walk indexes ManagerNames by the
            // entries of that read.
            if (CountSectionEntries(iniPath, "MANAGERS", "") !=
                    static_cast<int32_t>(run.ManagerNames.size()) ||
                !ReadNameValueSection(iniPath, "MANAGERS", &managers, &managerCount, &parsed) ||
                managers.size() != run.ManagerNames.size()) {
                return 0;  // the script changed since the driver sized the names
            }
            set->fileCount = set->keyCount = set->serviceCount = 0;
            ok = WalkEnabledComponents(
                     iniPath, managers, managerCount,
                     [&](const char* filePrefix, const char* name, int32_t isManager) {
                         return LoadComponent(iniPath, filePrefix, name, isManager, set);
                     },
                     [&](int32_t index, const NameValueEntry& manager) {
                         // Runs for disabled managers too, so a name's position in ManagerNames is
                         // its position in the list. Names already stored stay there if the walk
                         // fails later.
                         run.ManagerNames[index] = manager.name;
                     }) == 1;
            if (!ok) {
                return 0;
            }
            ok = LoadKindSections(iniPath, "REGISTRY_ENTRIES_", kRegistryKind, set) == 1;
            // Has to be the same condition as in the counting pass; otherwise these sections would
            // be counted and not loaded, or the reverse, and the final comparison would fail.
            if (ok && uninstall && SetupFlag(ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES)) {
                ok = LoadKindSections(iniPath, "UNINSTALL_REGISTRY_ENTRIES_", kRegistryKind, set) ==
                         1 &&
                     LoadKindSections(iniPath, "UNINSTALL_FILES_", kFileKind, set) == 1;
            }
        }
        // Every array holds exactly what the counting pass counted; a script
        // that yields fewer records (9x service sections under the registry
        // gate but not the service gate) is refused like one that yields more.
        return ok && static_cast<size_t>(set->fileCount) == set->files.size() &&
                       static_cast<size_t>(set->keyCount) == set->keys.size() &&
                       static_cast<size_t>(set->serviceCount) == set->services.size()
                   ? 1
                   : 0;
    } catch (...) {
        return 0;  // a list that cannot be allocated
    }
}

}  // namespace zor
