// The seam's network configuration calls over the real COM objects.
#pragma once

#include "platform/netcfg.h"

namespace zor::win32 {

// COM and the system's INetCfg objects, each wrapped in the seam's shape.
class Win32NetCfg : public os::INetCfg {
  public:
    os::HRESULT CoInitialize() override;
    void CoUninitialize() override;
    os::HRESULT CreateNetCfg(os::NetCfgObject** netCfg) override;
    void* CoTaskMemAlloc(size_t size) override;
    void CoTaskMemFree(void* block) override;
};

}  // namespace zor::win32
