// Creation of a folder path, every missing folder from the root down.
#pragma once

#include <cstdint>

namespace zor {

// Creates every missing directory of a path, from the root down. 1 when
// every directory of the path exists at the end, 0 otherwise (logged).
int32_t CrearDirectorio(const char* path);

}  // namespace zor
