// The parser of registry sections.
#pragma once

#include <cstdint>

#include "registry/key_data.h"

namespace zor {

// Appends one record per KEY line of a registry section, from index *count
// on and never at or beyond capacity. 0 for an empty text; -1 on bad
// arguments, a text that does not parse or keys that would not fit (count
// unchanged); otherwise the number of keys, added to *count.
int32_t ExtractKeyDataFromSectionData(const char* text, int32_t length, KeyData* records,
                                      int32_t* count, int32_t capacity);

// The registry type number of a type name (exact match); 0 for anything
// else, NULL and the empty name included.
uint32_t GetRegistryTypeFromName(const char* typeName);

// Converts a ";"-separated list into value (a field of kKeyValueSize bytes):
// every string NUL-terminated, then the closing NUL, cut to fit; sets
// *valueLength to the bytes of the list. 1, or 0 (nothing changed) for a
// NULL argument or an empty text.
int32_t BuildMultiStringValue(uint8_t* value, const char* text, uint64_t* valueLength);

}  // namespace zor
