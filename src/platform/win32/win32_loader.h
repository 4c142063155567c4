#pragma once

#include "platform/unimplemented.h"

namespace zor::win32 {

class Win32Loader : public os::UnimplementedLoader {};

}  // namespace zor::win32
