#pragma once

#include "platform/setupapi.h"

namespace zor::win32 {

class Win32SetupApi : public os::ISetupApi {};

}  // namespace zor::win32
