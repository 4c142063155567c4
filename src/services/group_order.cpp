/*
 * Reads a service's tag from the registry and edits the binary lists that give the start order of
 * the tags in a group. The three edits share one path: GroupList opens the key and reads the whole
 * value into memory, the edit shifts words and adjusts the count in word 0, and WriteGroupList
 * stores the result. An edit that grows the list asks GroupList for 4 spare bytes, so the shift
 * stays inside the buffer. Removal hands back the word index it freed, which
 * PutTagBackInGroupOrderList takes to undo it. Failures return 0, exceptions included.
 */
#include "services/group_order.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/log.h"
#include "platform/platform.h"
#include "registry/scoped_key.h"

namespace zor {

namespace {

using os::DWORD;

constexpr const char* kGroupOrderKey = "System\\CurrentControlSet\\Control\\GroupOrderList";
constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services";

// The messages show after "LastError=" the error of the call that failed:
// the registry calls answer with it rather than leave it as the thread's
// last error (0 where no call failed).
int AsInt(DWORD e) {
    return static_cast<int>(e);
}

// Builds the word from single bytes, low byte first, so the result depends neither on alignment
// nor on the machine's byte order: bytes 07 01 00 00 give 0x107. The caller keeps i within the
// buffer.
uint32_t Word(const std::vector<uint8_t>& b, size_t i) {
    return static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
           static_cast<uint32_t>(b[4 * i + 2]) << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
}

// The inverse of Word: k = 0 stores the low byte, so 0x107 becomes 07 01 00 00. The word must
// already lie inside the buffer, since nothing here grows it.
void SetWord(std::vector<uint8_t>& b, size_t i, uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        b[4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
}

// Opens the group order key; null (logged under the function's name) when
// it cannot be opened.
os::HKEY OpenGroupOrderKey(const char* function) {
    os::HKEY key = nullptr;
    const DWORD e = os::Registry().RegOpenKeyA(os::kHkeyLocalMachine, kGroupOrderKey, &key);
    if (e != os::kErrorSuccess) {
        LogF(1, 6, "[<%s>%s: RegOpenKey has failed trying to access to HKLM\\%s]. LastError=%d",
             function, "ERROR", kGroupOrderKey, AsInt(e));
        return nullptr;
    }
    return key;
}

void LogReadFailure(const char* function, const char* groupName, DWORD e) {
    LogF(1, 6,
         "[<%s>%s: RegQueryValueEx has failed trying to read HKLM\\%s\\%s reg. entry]. "
         "LastError=%d",
         function, "ERROR", kGroupOrderKey, groupName, AsInt(e));
}

// Reads the group's list into a zeroed buffer of extra bytes more than its
// size. Each failure is logged under the function's name; false then.
bool ReadGroupList(const char* function, os::HKEY key, const char* groupName, size_t extra,
                   std::vector<uint8_t>* buffer, DWORD* size) {
    *size = 0;
    // Called without a data buffer, the query only reports the value's size in bytes, which sizes
    // the buffer below.
    DWORD e = os::Registry().RegQueryValueExA(key, groupName, nullptr, nullptr, size);
    if (e != os::kErrorSuccess) {
        LogReadFailure(function, groupName, e);
        return false;
    }
    if (*size == 0) {
        LogF(1, 6,
             "[<%s>%s: RegQueryValueEx has returned zero as required size to read HKLM\\%s\\%s "
             "reg. entry]. LastError=%d",
             function, "ERROR", kGroupOrderKey, groupName, AsInt(e));
        return false;
    }
    // The extra bytes stay outside *size: a 12-byte list read with extra 4 gets a 16-byte buffer,
    // words 0 to 2 from the registry and word 3 free for one more tag.
    const size_t bytes = static_cast<size_t>(*size) + extra;
    try {
        buffer->assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        LogF(1, 6, "[<%s>%s: Unable to allocate %d bytes of heap]. LastError=%d", function, "ERROR",
             static_cast<int>(bytes), AsInt(os::kErrorNotEnoughMemory));
        return false;
    }
    // The edits work in whole 32-bit words, so a value of, say, 10 bytes is refused rather than
    // rewritten with a broken last word.
    if (*size % 4 != 0) {
        LogF(1, 6,
             "[<%s>%s: Incorrect size returned by RegQueryValueEx. It's not multiple of "
             "sizeof(DWORD).]. LastError=%d",
             function, "ERROR", AsInt(e));
        return false;
    }
    // The capacity goes in through a copy, so *size keeps the figure of the first query. The extra
    // bytes are not offered to the read.
    DWORD read = *size;
    e = os::Registry().RegQueryValueExA(key, groupName, nullptr, buffer->data(), &read);
    if (e != os::kErrorSuccess) {
        LogReadFailure(function, groupName, e);
        return false;
    }
    return true;
}

// The group order key, open, with one group's list read from it as
// ReadGroupList reads it; read is false when either failed (logged).
struct GroupList {
    GroupList(const char* function, const char* groupName, size_t extra)
        : key(OpenGroupOrderKey(function)) {
        // The && keeps ReadGroupList from running on a null key. bytes and size already hold their
        // defaults, since members are initialized before the constructor body runs.
        read = key.get() != nullptr &&
               ReadGroupList(function, key.get(), groupName, extra, &bytes, &size);
    }
    // Stays with the list so that an edit writes back through the key it read from.
    ScopedKey key;
    std::vector<uint8_t> bytes;
    // Bytes of the stored value without the extra ones; size / 4 is the number of words, the count
    // word included.
    DWORD size = 0;
    bool read = false;
};

// Writes the group's list back, size bytes of it: 1, or 0 with the failure
// logged under the function's name.
int32_t WriteGroupList(const char* function, os::HKEY key, const char* groupName,
                       const std::vector<uint8_t>& list, DWORD size) {
    // size is passed apart from list.size() because the two differ after a removal: the buffer
    // keeps its length while the last word is left out of the write.
    const DWORD e =
        os::Registry().RegSetValueExA(key, groupName, os::kRegBinary, list.data(), size);
    if (e != os::kErrorSuccess) {
        LogF(1, 6,
             "[<%s>%s: RegQueryValueEx has failed trying to write HKLM\\%s\\%s reg. entry]. "
             "LastError=%d",
             function, "ERROR", kGroupOrderKey, groupName, AsInt(e));
        return 0;
    }
    return 1;
}

}  // namespace

int32_t GetServiceTagID(const char* serviceName, uint32_t* tag) {
    try {
        if (serviceName == nullptr || tag == nullptr) {
            WriteLog("[<GetServiceTagID> Service name string is NULL.]", 1, 6);
            return 0;
        }
        char path[259];
        std::snprintf(path, sizeof path, "%s\\%s", kServicesKey, serviceName);
        os::HKEY opened = nullptr;
        DWORD e = os::Registry().RegOpenKeyA(os::kHkeyLocalMachine, path, &opened);
        if (e != os::kErrorSuccess) {
            LogF(1, 6,
                 "[<GetServiceTagID>%s: RegOpenKey has failed trying to access to HKLM\\%s]. "
                 "LastError=%d",
                 "ERROR", path, AsInt(e));
            return 0;
        }
        ScopedKey key(opened);
        // Zeroed first, so a value shorter than four bytes reads as if its high bytes were 0.
        uint8_t bytes[4] = {};
        DWORD size = sizeof bytes;
        e = os::Registry().RegQueryValueExA(key.get(), "Tag", nullptr, bytes, &size);
        if (e != os::kErrorSuccess) {
            LogF(1, 6,
                 "[<GetServiceTagID>%s: RegQueryValueEx has failed trying to read HKLM\\%s\\Tag "
                 "entry value]. LastError=%d",
                 "ERROR", path, AsInt(e));
            return 0;
        }
        *tag = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        return 1;
    } catch (...) {
        LogF(1, 6, "[<GetServiceTagID>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

// With words [2, 5, 9], anchor 5 and new tag 7, the list becomes [3, 5, 7, 9] after the anchor or
// [3, 7, 5, 9] before it; an anchor that is not listed gives [3, 5, 9, 7].
int32_t InsertAfterTagInGroupOrderList(const char* groupName, uint32_t anchorTag, uint32_t newTag,
                                       uint32_t position) {
    static const char* const kName = "InsertAfterTagInGroupOrderList";
    try {
        if (groupName == nullptr || position == 0) {
            WriteLog("[<InsertAfterTagInGroupOrderList> Invalid parameters.]", 1, 6);
            return 0;
        }
        GroupList group(kName, groupName, 4);
        if (!group.read) {
            return 0;
        }
        std::vector<uint8_t>& list = group.bytes;
        const DWORD size = group.size;
        const size_t n = size / 4;
        // Word 0 is the count and can't be a tag's place, so 0 stands for an anchor not found.
        size_t anchor = 0;
        for (size_t i = 1; i < n; ++i) {
            // Tested before the anchor, so it wins when both are the same tag. The registry is
            // left untouched then.
            if (Word(list, i) == newTag) {
                LogF(1, 6,
                     "[<InsertAfterTagInGroupOrderList> The tag to insert (%d) already exists "
                     "into the group %s].",
                     static_cast<int>(newTag), groupName);
                return 1;
            }
            if (Word(list, i) == anchorTag) {
                anchor = i;
                break;
            }
        }
        if (anchor != 0) {
            const size_t at = position == kTagBefore ? anchor : anchor + 1;
            // Works from the end backwards, so each word is copied before it is overwritten. The
            // first write lands in the spare word n.
            for (size_t i = n; i > at; --i) {
                SetWord(list, i, Word(list, i - 1));
            }
            SetWord(list, at, newTag);
        } else {
            LogF(1, 6,
                 "[<InsertAfterTagInGroupOrderList>%s: Tag %d not found in reg entry "
                 "HKLM\\%s\\%s].Appending new tag at the end.",
                 "ERROR", static_cast<int>(anchorTag), kGroupOrderKey, groupName);
            SetWord(list, n, newTag);
        }
        // Word 0 must agree with the tags that follow it, so it grows by one along with the 4
        // bytes added to the written size.
        SetWord(list, 0, Word(list, 0) + 1);
        return WriteGroupList(kName, group.key.get(), groupName, list, size + 4);
    } catch (...) {
        LogF(1, 6, "[<InsertAfterTagInGroupOrderList>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

// Taking 7 out of [3, 5, 7, 9] leaves [2, 5, 9]: 12 of the 16 bytes are written and *removedAt
// becomes 2.
int32_t RemoveTagFromGroupOrderList(const char* groupName, uint32_t tag, uint32_t* removedAt) {
    static const char* const kName = "RemoveTagFromGroupOrderList";
    // Cleared before the checks, so each failing return leaves 0, a place
    // PutTagBackInGroupOrderList refuses.
    if (removedAt != nullptr) {
        *removedAt = 0;
    }
    try {
        if (groupName == nullptr) {
            WriteLog("[<RemoveTagFromGroupOrderList> Group name string is NULL.]", 1, 6);
            return 0;
        }
        GroupList group(kName, groupName, 0);
        if (!group.read) {
            return 0;
        }
        std::vector<uint8_t>& list = group.bytes;
        const DWORD size = group.size;
        const size_t n = size / 4;
        size_t found = 0;
        for (size_t i = 1; i < n && found == 0; ++i) {
            if (Word(list, i) == tag) {
                found = i;
            }
        }
        if (found == 0) {
            LogF(1, 6, "[<%s>%s: Tag %d not found in reg entry HKLM\\%s\\%s].", kName, "ERROR",
                 static_cast<int>(tag), kGroupOrderKey, groupName);
            return 1;
        }
        // Closes the gap in ascending order, each word taking its right neighbour's value; i + 1 <
        // n keeps the last read inside the list.
        for (size_t i = found; i + 1 < n; ++i) {
            SetWord(list, i, Word(list, i + 1));
        }
        // found is at least 1 here, so n is at least 2 and the cleared word is never the count.
        SetWord(list, n - 1, 0);
        SetWord(list, 0, Word(list, 0) - 1);
        const int32_t written = WriteGroupList(kName, group.key.get(), groupName, list, size - 4);
        // The place is reported only once the shorter list is stored; after a failed write there
        // is nothing to put back.
        if (written && removedAt != nullptr) {
            *removedAt = static_cast<uint32_t>(found);
        }
        return written;
    } catch (...) {
        LogF(1, 6, "[<RemoveTagFromGroupOrderList>%s: %s]", "ERROR", "Unhandled exception");
        return 0;
    }
}

// Words [2, 5, 9] with tag 7 at 2 become [3, 5, 7, 9]. The list is not searched for the tag first,
// so a second call would list it twice.
int32_t PutTagBackInGroupOrderList(const char* groupName, uint32_t tag, uint32_t at) {
    static const char* const kName = "PutTagBackInGroupOrderList";
    try {
        // 0 is what a removal reports when it took nothing out, and word 0 is the count, so no tag
        // may go there.
        if (groupName == nullptr || at == 0) {
            return 0;
        }
        GroupList group(kName, groupName, 4);
        if (!group.read) {
            return 0;
        }
        std::vector<uint8_t>& list = group.bytes;
        const size_t n = group.size / 4;
        // A place beyond the present end becomes the end: at 5 with n = 3 gives word 3, the spare
        // one.
        const size_t place = at < n ? at : n;
        for (size_t i = n; i > place; --i) {
            SetWord(list, i, Word(list, i - 1));
        }
        SetWord(list, place, tag);
        SetWord(list, 0, Word(list, 0) + 1);
        return WriteGroupList(kName, group.key.get(), groupName, list, group.size + 4);
    } catch (...) {
        LogF(1, 6, "[<%s>%s: %s]", kName, "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
