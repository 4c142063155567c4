// The file step of an upgrade on the NT family: files copied while the
// services that may hold them open are stopped.
#pragma once

#include <cstdint>

#include "files/file_data.h"

namespace zor {

// Judges the records, then replaces each selected file: a manager's file
// marks the run for a restart and stops every manager once when its copy
// fails; a plug-in's file stops the managers first and, when its copy
// fails, the plug-in's own service around the copies of its consecutive
// files. Whatever cannot be copied now is scheduled for the next restart.
// Managers and services are started again at the end. Driver pairs are
// installed. 1 when every selected entry was replaced or scheduled and
// every driver pair installed; 0 otherwise.
int32_t UpgradeFilesOfServicesNT(int32_t count, FileData* records, int32_t* resultWord);

}  // namespace zor
