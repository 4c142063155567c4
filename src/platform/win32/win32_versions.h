#pragma once

#include "platform/versions.h"

namespace zor::win32 {

class Win32Versions : public os::IVersions {};

}  // namespace zor::win32
