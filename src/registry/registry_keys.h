// Writing the script's registry keys and removing them again, and the
// registry helpers the other steps share.
#pragma once

#include <cstdint>

#include "platform/registry.h"
#include "registry/key_data.h"

namespace zor {

// Size of the subkey buffer GetRootAndSubkeyFromKeyPath fills.
constexpr int kSubkeyBufferSize = 261;

// Writes every key and its fields; stops at the first key that fails.
// 1 when all were written (or count is 0), 0 otherwise.
int32_t InstallKeys(int32_t count, const KeyData* keys);

// Deletes the listed fields of every key (all of them when none is listed)
// and each key left empty. Works through all records; 1 when nothing failed.
int32_t UninstallKeys(int32_t count, const KeyData* keys);

// Splits "ROOT_NAME\sub\key" into its predefined root and the subkey text
// (into a buffer of kSubkeyBufferSize characters, cut to fit). 1 or 0.
int32_t GetRootAndSubkeyFromKeyPath(const char* keyPath, os::HKEY* root, char* subkey);

// Deletes every value of an open key, whatever their number and names. 1 or 0.
int32_t DeleteAllFieldsFromKey(os::HKEY key);

// 1 when an open key has no subkeys and no values (or no longer exists).
int32_t IsRegKeyEmpty(os::HKEY key);

// 1 when the value exists and holds no data.
int32_t IsRegValueEmpty(const char* keyPath, const char* valueName);

// Reads one value into data. *dataSize: the buffer size on entry; on return
// the size of the data read; for the string types (1, 2, 7) the length
// without the terminator, and the buffer always holds one after the text (a
// string stored without it counts as read whole only when there is room to
// add it).
// *type: the value's type (the caller sets it to 0 first; a missing value
// leaves it 0). Result 1 when the key could be opened, 0 otherwise.
// When the value could not be read whole (larger than the buffer), or could
// not be read at all, *dataSize comes back 0 and data holds nothing: a caller
// uses the data only when the result is 1 and *dataSize is above 0.
int32_t ReadRegValue(const char* keyPath, const char* valueName, uint8_t* data, uint32_t* dataSize,
                     uint32_t* type);

}  // namespace zor
