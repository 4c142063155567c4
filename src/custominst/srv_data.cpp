/*
 * Turns a script's service section into the record an installer module receives, in two steps: the
 * fixed char arrays become strings, then the strings are measured and written into the packed
 * record. The image path loses its outer quotes in the first step, so the length limit of the
 * second applies to the bare path. Either step may leave its output partly filled when it answers
 * 0.
 */
#include <cstring>

#include "base/log.h"
#include "custominst/custom_installer.h"

namespace zor {

namespace {

// strnlen stops at N, so a field filled to its last byte without a terminator is still read within
// bounds.
template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Shifting fixes the byte order whatever the host's: 794 is 0x031A and is stored as 1A 03 00 00.
void PutU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Copies text with its terminator into a field of size bytes when it fits
// (at most limit characters).
bool PutText(char* field, const std::string& text, size_t limit) {
    // limit must be below the field's size, or the terminator would land behind it. Longer text is
    // refused, not cut.
    if (text.size() > limit) {
        return false;
    }
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

}  // namespace

void RemoveOuterQuotes(std::string& text) {
    if (!text.empty() && text.front() == '"') {
        text.erase(0, 1);
    }
    // Empty is tested again because a text of one lone quote was just erased.
    if (!text.empty() && text.back() == '"') {
        text.pop_back();
    }
}

int32_t ServiceDataToCustomInstallerSrvData(const ServiceData& serviceData,
                                            CustomInstallerSrvData* srvData) {
    try {
        if (!srvData) {
            return 0;
        }
        srvData->reserved = 0;
        srvData->Start = serviceData.Start;
        srvData->ImagePath = Text(serviceData.ImagePath);
        srvData->DisplayName = Text(serviceData.DisplayName);
        srvData->SrvName = Text(serviceData.SrvName);
        RemoveOuterQuotes(srvData->ImagePath);
        srvData->DependOnService = Text(serviceData.DependOnService);
        return 1;
    } catch (...) {
        LogF(1, 6, "[<ServiceDataToCustomInstallerSrvData>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

int32_t BuildCustomInstallerSrvRecord(const CustomInstallerSrvData& srvData,
                                      CustomInstallerSrvRecord* record) {
    try {
        if (!record) {
            return 0;
        }
        std::memset(record, 0, sizeof(*record));
        PutU32(record->RecordSize, kCustomInstallerSrvRecordSize);
        PutU32(record->Reserved, srvData.reserved);
        uint32_t mode = 0;
        switch (srvData.Start) {
            case 2:
                mode = 3;
                break;
            case 3:
                mode = 2;
                break;
            case 4:
                mode = 1;
                break;
            default:
                return 0;
        }
        PutU32(record->StartMode, mode);
        // A bare image path of 260 characters fits ServiceData but is refused here; the same
        // length with both quotes shrinks to 258 and fits.
        return PutText(record->ImagePath, srvData.ImagePath, sizeof(record->ImagePath) - 1) &&
                       PutText(record->DisplayName, srvData.DisplayName, 254) &&
                       PutText(record->SrvName, srvData.SrvName, sizeof(record->SrvName) - 1)
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace zor
