// Fault decorator of the version service; the pattern is matched against
// the file's path.
#pragma once

#include "platform/decorators/fault_injector.h"
#include "platform/versions.h"

namespace zor::os {

class FaultVersions : public IVersions {
  public:
    FaultVersions(IVersions& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    DWORD GetFileVersionInfoSizeA(const char* path, DWORD* error) override;
    DWORD GetFileVersionInfoA(const char* path, DWORD size, void* data) override;
    bool QueryFixedFileInfo(const void* block, VsFixedFileInfo* info) override;

  private:
    IVersions& inner_;
    FaultInjector& f_;
};

}  // namespace zor::os
