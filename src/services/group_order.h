// A service's tag and its place in the start order of its load-order group.
//
// The orders live in HKLM\System\CurrentControlSet\Control\GroupOrderList,
// one REG_BINARY value per group: little-endian 32-bit words, word 0 the
// number of tags, then the tags in start order.
#pragma once

#include <cstdint>

namespace zor {

// Position for InsertAfterTagInGroupOrderList: just before the anchor; any
// other non-zero value places the tag just after it.
constexpr uint32_t kTagBefore = 2;
constexpr uint32_t kTagAfter = 1;

// Reads the "Tag" value of HKLM\System\CurrentControlSet\Services\<name>.
// 1 and *tag, or 0.
int32_t GetServiceTagID(const char* serviceName, uint32_t* tag);

// Places newTag just after (or before) anchorTag in the group's order, or at
// its end when the anchor is not listed. A tag already listed before the
// anchor is left where it is. 1 or 0.
int32_t InsertAfterTagInGroupOrderList(const char* groupName, uint32_t anchorTag, uint32_t newTag,
                                       uint32_t position);

// Takes the first copy of tag out of the group's order (a tag not listed is
// no failure). 1 or 0; *removedAt (when given) receives the word it held,
// 0 when nothing was taken out.
int32_t RemoveTagFromGroupOrderList(const char* groupName, uint32_t tag,
                                    uint32_t* removedAt = nullptr);

// Puts a tag that RemoveTagFromGroupOrderList took out back at the word it
// held (at the end when the list has grown shorter since). 1 or 0, a
// failure logged as the other operations log theirs.
int32_t PutTagBackInGroupOrderList(const char* groupName, uint32_t tag, uint32_t at);

}  // namespace zor
