/*
 * Works out how many records of each kind the script will produce, so that arrays can be sized
 * before anything is loaded. CountSectionEntries counts lines in one section, CountKindSections
 * sums that over the variants of a prefix, and GetNumFileKeySrvStoredInIni applies it to the
 * enabled components and then to the common sections. The totals are the caller's integers, added
 * to in place, so they mean nothing after a 0 result. Sections, gates and filters chosen here have
 * to stay in step with the loading pass, which refuses a script whose record numbers differ.
 */
#include "script/counting.h"

#include <string>
#include <vector>

#include "base/flags.h"
#include "base/kept_script.h"
#include "base/osdetect.h"
#include "base/runstate.h"
#include "base/section_text.h"
#include "platform/platform.h"
#include "script/components.h"
#include "script/script_path.h"
#include "script/section_names.h"
#include "zorset.h"

namespace zor {

namespace {

// Service sections are registry sections on the 9x family.
int32_t ServiceSectionKind() {
    return Is9xFamily(Run().OsKind) ? kRegistryKind : kServiceKind;
}

bool CountPrefix(const char* iniPath, const std::string& prefix, int32_t kind, int32_t* count) {
    // CountKindSections looks at the prefix only after the gate, so testing it here refuses an
    // empty prefix even when the kind is switched off.
    return !prefix.empty() && CountKindSections(iniPath, prefix.c_str(), kind, count) == 1;
}

}  // namespace

int32_t CountSectionEntries(const char* iniPath, const char* section, const char* filter) {
    if (iniPath == nullptr || section == nullptr || filter == nullptr || *iniPath == '\0' ||
        *section == '\0') {
        return -1;
    }
    SectionBuffer buffer;
    std::vector<char>& text = *buffer.get();
    int32_t length = ReadWholeSection(iniPath, section, &text);
    if (length <= 0) {
        return length;
    }
    // The loading pass cuts the text in the same way before parsing; counting uncut text would
    // include lines that are never loaded.
    TruncateSectionAtComment(text.data(), &length);
    if (*filter != '\0') {
        return CountNamedEntries(text.data(), length, filter);
    }
    // Each line ends in a null character, so counting those counts lines: "a=1", null, "b=2", null
    // has length 8 and gives 2.
    int32_t lines = 0;
    for (int32_t i = 0; i < length; ++i) {
        lines += text[i] == '\0';
    }
    return lines;
}

int32_t CountKindSections(const char* iniPath, const char* prefix, int32_t kind, int32_t* count) {
    const char* filter = nullptr;
    // The filter names the line that stands for one record. A registry section with two KEY lines
    // and three other lines counts 2, while a file section counts every line.
    switch (kind) {
        case kFileKind:
            filter = "";
            break;
        case kRegistryKind:
            filter = "KEY";
            break;
        case kServiceKind:
            filter = "ImagePath";
            break;
        default:
            return 0;
    }
    // A kind that is switched off succeeds and leaves *count as it was.
    if (!KindEnabled(kind)) {
        return 1;
    }
    if (prefix == nullptr || *prefix == '\0' || count == nullptr) {
        return 0;
    }
    char section[kSectionNameSize];
    for (const std::string& suffix : SectionSuffixes()) {
        if (!MakeSectionName(prefix, suffix, section)) {
            return 0;
        }
        const int32_t n = CountSectionEntries(iniPath, section, filter);
        // The limit is tested before adding, since signed overflow is undefined. With n = 5, a
        // *count above 2147483642 is refused.
        if (n < 0 || *count > INT32_MAX - n) {
            return 0;
        }
        *count += n;
    }
    return 1;
}

int32_t GetNumFileKeySrvStoredInIni(const char* iniPath, int32_t uninstall, int32_t* fileCount,
                                    int32_t* keyCount, int32_t* serviceCount, int32_t pass) {
    const ScriptReadingPass reading;
    try {
        if (iniPath == nullptr || fileCount == nullptr || keyCount == nullptr ||
            serviceCount == nullptr || *iniPath == '\0' || !ScriptExists(iniPath)) {
            return 0;
        }
        if (pass == kAlternatePass) {
            // Returns before the counts are set to 0 further down, so the caller must have given
            // fileCount and keyCount their starting values. serviceCount is not touched.
            return CountKindSections(iniPath, "UPGRADE_DELETE_REGISTRY_ENTRIES_", kRegistryKind,
                                     keyCount) == 1 &&
                           CountKindSections(iniPath, "UPGRADE_DELETE_FILES_", kFileKind,
                                             fileCount) == 1
                       ? 1
                       : 0;
        }
        std::vector<NameValueEntry> managers;
        int32_t managerCount = 0;
        int32_t parsed = 0;
        // A list the parser refuses yields no managers, and no error.
        if (!ReadNameValueSection(iniPath, "MANAGERS", &managers, &managerCount, &parsed)) {
            return 0;
        }
        *fileCount = *keyCount = *serviceCount = 0;
        const int32_t serviceKind = ServiceSectionKind();
        // On the 9x family service sections add to keyCount, and serviceCount stays 0.
        int32_t* serviceTarget = serviceKind == kRegistryKind ? keyCount : serviceCount;
        if (!WalkEnabledComponents(iniPath, managers, managerCount,
                                   [&](const char* filePrefix, const char* name, int32_t) {
                                       return CountPrefix(iniPath, KindPrefix(filePrefix, name),
                                                          kFileKind, fileCount) &&
                                              CountPrefix(iniPath,
                                                          KindPrefix("SERVICE_ENTRY", name),
                                                          serviceKind, serviceTarget);
                                   })) {
            return 0;
        }
        if (CountKindSections(iniPath, "REGISTRY_ENTRIES_", kRegistryKind, keyCount) != 1) {
            return 0;
        }
        if (uninstall && SetupFlag(ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES)) {
            if (CountKindSections(iniPath, "UNINSTALL_REGISTRY_ENTRIES_", kRegistryKind,
                                  keyCount) != 1 ||
                CountKindSections(iniPath, "UNINSTALL_FILES_", kFileKind, fileCount) != 1) {
                return 0;
            }
        }
        return 1;
    } catch (...) {
        return 0;  // a list that cannot be allocated
    }
}

}  // namespace zor
