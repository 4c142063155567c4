#pragma once

#include "platform/profile.h"

namespace zor::win32 {

class Win32Profile : public os::IProfile {};

}  // namespace zor::win32
