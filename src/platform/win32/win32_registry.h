#pragma once

#include "platform/registry.h"

namespace zor::win32 {

class Win32Registry : public os::IRegistry {};

}  // namespace zor::win32
