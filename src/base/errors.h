// The texts of the engine's error codes.
#pragma once

#include <cstdint>

namespace zor {

// The message of an error code into a buffer of 1024 characters: 1 for a
// known code, 0 for any other ("Unknown error") or a NULL buffer.
int32_t ErrorCodeToText(int32_t code, char* buffer);

}  // namespace zor
