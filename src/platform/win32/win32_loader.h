#pragma once

#include "platform/loader.h"

namespace zor::win32 {

class Win32Loader : public os::ILoader {};

}  // namespace zor::win32
