#pragma once

#include "platform/netcfg.h"

namespace zor::win32 {

class Win32NetCfg : public os::INetCfg {};

}  // namespace zor::win32
