// Fault decorators of SetupAPI and of COM for the network configuration
// engine. Patterns match the INF path (SetupOpenInfFileW, SetupCopyOEMInfW),
// the section (SetupFindFirstLineW), the field index as decimal text
// (SetupGetStringFieldW) or the size as decimal text (CoTaskMemAlloc). An
// HRESULT operation answers the rule's error as its HRESULT.
#pragma once

#include "platform/decorators/fault_injector.h"
#include "platform/netcfg.h"
#include "platform/setupapi.h"

namespace zor::os {

class FaultSetupApi : public ISetupApi {
  public:
    FaultSetupApi(ISetupApi& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    HInf SetupOpenInfFileW(const char16_t* fileName, DWORD style, DWORD* error) override;
    void SetupCloseInfFile(HInf inf) override {
        const BackendScope scope;
        inner_.SetupCloseInfFile(inf);
    }
    bool SetupFindFirstLineW(HInf inf, const char16_t* section, const char16_t* key,
                             InfContext* context, DWORD* error) override;
    bool SetupGetStringFieldW(const InfContext* context, DWORD fieldIndex, char16_t* buffer,
                              DWORD size, DWORD* requiredSize, DWORD* error) override;
    bool SetupCopyOEMInfW(const char16_t* sourceInf, const char16_t* mediaLocation, DWORD mediaType,
                          DWORD copyStyle, char16_t* destination, DWORD destinationSize,
                          DWORD* requiredSize, DWORD* error) override;

  private:
    ISetupApi& inner_;
    FaultInjector& f_;
};

// CoInitialize, CoCreateInstance (the engine's creation) and CoTaskMemAlloc
// (which then answers null). The engine it creates is wrapped too, so that
// its methods can fail: "Initialize", "Uninitialize", "Apply",
// "FindComponent" (pattern: the id), "QueryNetCfgClass", "AcquireWriteLock"
// (pattern: the client; error 1 stands for S_FALSE, the lock held by
// someone unnamed), "ReleaseWriteLock", "Install" (pattern: the id) and
// "DeInstall". Components pass through unwrapped.
class FaultNetCfg : public INetCfg {
  public:
    FaultNetCfg(INetCfg& inner, FaultInjector& f) : inner_(inner), f_(f) {}
    HRESULT CoInitialize() override;
    void CoUninitialize() override {
        const BackendScope scope;
        inner_.CoUninitialize();
    }
    HRESULT CreateNetCfg(NetCfgObject** netCfg) override;
    void* CoTaskMemAlloc(size_t size) override;
    void CoTaskMemFree(void* block) override {
        const BackendScope scope;
        inner_.CoTaskMemFree(block);
    }

  private:
    INetCfg& inner_;
    FaultInjector& f_;
};

}  // namespace zor::os
