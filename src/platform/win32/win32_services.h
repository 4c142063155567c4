#pragma once

#include "platform/services.h"

namespace zor::win32 {

class Win32Services : public os::IServices {};

}  // namespace zor::win32
