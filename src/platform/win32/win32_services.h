#pragma once

#include "platform/unimplemented.h"

namespace zor::win32 {

class Win32Services : public os::UnimplementedServices {};

}  // namespace zor::win32
