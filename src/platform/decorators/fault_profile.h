// Fault decorator of the private-profile service. The pattern is matched
// against "<file name>[<section name>]", so "*[MANAGERS]" picks one section.
#pragma once

#include "platform/decorators/fault_injector.h"
#include "platform/profile.h"

namespace zor::os {

class FaultProfile : public IProfile {
  public:
    FaultProfile(IProfile& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    // A hit reads as an unreadable file: 0, the buffer "\0\0", *error set.
    DWORD GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                    const char* fileName, DWORD* error) override;
    DWORD WritePrivateProfileSectionA(const char* section, const char* lines,
                                      const char* fileName) override;
    void FlushPrivateProfile(const char* fileName) override {
        const BackendScope scope;
        inner_.FlushPrivateProfile(fileName);
    }

  private:
    IProfile& inner_;
    FaultInjector& f_;
};

}  // namespace zor::os
