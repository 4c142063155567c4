// The parser of file sections and the INF pair value of their SourceInf
// lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/file_data.h"

namespace zor {

// Appends one record per line of a file section, from index *count on and
// never at or beyond capacity. 0 for an empty text, -1 on bad arguments, a
// text that does not parse or a section that would not fit (count
// unchanged); otherwise the number of lines, added to *count.
int32_t ExtractFileDataFromSectionData(const char* text, int32_t length, FileData* records,
                                       int32_t* count, int32_t capacity);

// Splits a SourceInf value into the full paths of the protocol INF and the
// miniport INF (each a 261-character field). 1, or 0 after a log line.
int32_t ExtractInfFullPathsFromString(const char* value, char* protocolInf, char* miniportInf);

// Appends to tokens every maximal run of characters of text that holds none
// of the delimiters. 1, or 0 after a log line.
int32_t MyTokenize(const char* text, std::vector<std::string>* tokens, const char* delimiters);

}  // namespace zor
